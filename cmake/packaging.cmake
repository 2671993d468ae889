# Installing and the Debian package: `cmake --build build --target package` makes
# testap_VERSION_amd64.deb with the program in /usr/bin, its data in /usr/share/testap, the
# udev rule, a desktop entry and icon, and the man page.
include(GNUInstallDirs)

install(TARGETS testap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The command the program's messages name for the udev rule: the seat's, with --vendor more
# vendors, with --bench-station keyboards and every HID node too.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/install-udev-rule.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME testap-udev)
# An example of the station's settings, every line a comment: the administrator's to edit, and
# kept through upgrades as the conffile it is.
install(FILES ${CMAKE_SOURCE_DIR}/res/testap.example.ini DESTINATION /etc/xdg/testap
        RENAME testap.ini)
install(FILES ${TESTAP_KEYBOARD_INI} ${CMAKE_SOURCE_DIR}/res/testplan.example.ini
              ${CMAKE_SOURCE_DIR}/res/71-testap-bench-station.rules
        DESTINATION ${CMAKE_INSTALL_DATADIR}/testap)
# The seat's access to mice and receivers is on by default; the bench station's wider rule
# (keyboards too) stays in the data folder until an administrator copies it to /etc.
install(FILES ${CMAKE_SOURCE_DIR}/res/70-testap.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/res/testap.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/res/artwork/app_icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME testap.png)

# The man page, from its scdoc source; gzipped without a time stamp, as Debian wants it.
find_program(SCDOC scdoc)
if(SCDOC)
    set(MAN_PAGE ${CMAKE_BINARY_DIR}/testap.1.gz)
    add_custom_command(
        OUTPUT ${MAN_PAGE}
        COMMAND sh -c "\"$0\" < \"$1\" | gzip -9n > \"$2\"" ${SCDOC}
                ${CMAKE_SOURCE_DIR}/docs/testap.1.scd ${MAN_PAGE}
        DEPENDS ${CMAKE_SOURCE_DIR}/docs/testap.1.scd
        COMMENT "Writing the man page"
        VERBATIM)
    set(UDEV_MAN_PAGE ${CMAKE_BINARY_DIR}/testap-udev.8.gz)
    add_custom_command(
        OUTPUT ${UDEV_MAN_PAGE}
        COMMAND sh -c "\"$0\" < \"$1\" | gzip -9n > \"$2\"" ${SCDOC}
                ${CMAKE_SOURCE_DIR}/docs/testap-udev.8.scd ${UDEV_MAN_PAGE}
        DEPENDS ${CMAKE_SOURCE_DIR}/docs/testap-udev.8.scd
        COMMENT "Writing testap-udev's man page"
        VERBATIM)
    add_custom_target(man_page ALL DEPENDS ${MAN_PAGE} ${UDEV_MAN_PAGE})
    install(FILES ${MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${UDEV_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
else()
    message(STATUS "scdoc not found: no man page (scripts/install-deps.sh installs it)")
endif()

# What Debian asks of every package's documentation folder (a native package's changelog).
string(TIMESTAMP TESTAP_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(TESTAP_COMMIT)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} log -1 --format=%cD
                    OUTPUT_VARIABLE TESTAP_BUILD_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(TESTAP_BUILT_FROM "a source tree without git")
if(TESTAP_COMMIT)
    set(TESTAP_BUILT_FROM "commit ${TESTAP_COMMIT}")
endif()
set(PACKAGE_DOCS ${CMAKE_BINARY_DIR}/package-docs)
file(MAKE_DIRECTORY ${PACKAGE_DOCS})
file(WRITE ${PACKAGE_DOCS}/changelog
     "testap (${TESTAP_FULL_VERSION}) unstable; urgency=medium\n\n"
     "  * Built from ${TESTAP_BUILT_FROM}.\n\n"
     " -- Test AP developers <testap@example.org>  ${TESTAP_BUILD_DATE}\n")
add_custom_command(
    OUTPUT ${PACKAGE_DOCS}/changelog.gz
    COMMAND gzip -9nkf ${PACKAGE_DOCS}/changelog
    DEPENDS ${PACKAGE_DOCS}/changelog
    VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PACKAGE_DOCS}/changelog.gz)
install(FILES ${PACKAGE_DOCS}/changelog.gz ${CMAKE_SOURCE_DIR}/res/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The guides a station's user reads, beside the man page: the Windows guide and the
# developers' notes stay in the source, and links to them name where they are.
set(SHIPPED_GUIDES README.md docs/using.md docs/timing.md docs/production-line.md)
set(SHIPPED_PICTURES docs/window.png docs/timing-plot.png)
set(GUIDES_OUT ${CMAKE_BINARY_DIR}/package-guides)
set(shipped_guides_out "")
set(shipped_guides_in "")
foreach(guide IN LISTS SHIPPED_GUIDES)
    list(APPEND shipped_guides_out ${GUIDES_OUT}/${guide})
    list(APPEND shipped_guides_in ${CMAKE_SOURCE_DIR}/${guide})
endforeach()
set(shipped_all ${SHIPPED_GUIDES} ${SHIPPED_PICTURES})
string(REPLACE ";" "|" shipped_arg "${shipped_all}")
add_custom_command(
    OUTPUT ${shipped_guides_out}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUT_DIR=${GUIDES_OUT}
            "-DSHIPPED=${shipped_arg}" -P ${CMAKE_SOURCE_DIR}/cmake/package_docs.cmake
    DEPENDS ${shipped_guides_in} ${CMAKE_SOURCE_DIR}/cmake/package_docs.cmake
    COMMENT "Writing the guides the package installs"
    VERBATIM)
add_custom_target(package_guides ALL DEPENDS ${shipped_guides_out})
install(FILES ${GUIDES_OUT}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${GUIDES_OUT}/docs/using.md ${GUIDES_OUT}/docs/timing.md
              ${GUIDES_OUT}/docs/production-line.md ${CMAKE_SOURCE_DIR}/docs/window.png
              ${CMAKE_SOURCE_DIR}/docs/timing-plot.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME testap)
set(CPACK_PACKAGE_VERSION ${TESTAP_FULL_VERSION})
set(CPACK_PACKAGE_VENDOR "Test AP developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bench test for computer mice and keyboards")
set(CPACK_PACKAGE_DESCRIPTION
    "Test AP shows the buttons, wheel, movement, report rate and report timing\n\
of a mouse and the keys of a keyboard in one full-screen window, finds switch\n\
chatter, lost reports and sensor faults, and judges and records units against\n\
a test plan on a production line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Test AP developers <testap@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The line's PostgreSQL client library is loaded when a server is named.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-wqy-microhei, libpq5")
set(CPACK_STRIP_FILES ON)
# The udev rule applied to the devices already plugged in, and taken back on removal.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/res/debian/postinst
                                       ${CMAKE_SOURCE_DIR}/res/debian/postrm
                                       ${CMAKE_SOURCE_DIR}/res/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
