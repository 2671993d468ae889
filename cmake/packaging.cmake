# What installing puts where: the program in /usr/bin, its data in /usr/share/testap, the udev
# rule, a desktop entry and icon, the man pages and the guides. The Debian package
# (scripts/build-deb.sh, debian/) installs through these rules.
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
