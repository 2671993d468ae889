# The program's version as the program, its packages and its records say it: the project's
# version and, in a git checkout, the count of commits and the commit it was built from
# (0.1.0+412.g1a2b3c4d5e, cmake/git_version.cmake), which orders builds by their history. A
# commit moves HEAD, and CMake then configures again: the version never lags behind the source.
include(${CMAKE_CURRENT_LIST_DIR}/git_version.cmake)
set(TESTAP_COMMIT "")
set(TESTAP_COMMIT_COUNT 0)
find_package(Git QUIET)
# A copy without git (the Debian package's build) is told the version its checkout had.
set(TESTAP_VERSION_OVERRIDE "" CACHE STRING "The full version, for a source without git")
if(TESTAP_VERSION_OVERRIDE)
    if(NOT TESTAP_VERSION_OVERRIDE MATCHES "^${PROJECT_VERSION}\\+([0-9]+)\\.g([0-9a-f]+)$")
        message(FATAL_ERROR "TESTAP_VERSION_OVERRIDE is ${PROJECT_VERSION}+COUNT.gCOMMIT, "
                            "not ${TESTAP_VERSION_OVERRIDE}")
    endif()
    set(TESTAP_FULL_VERSION ${TESTAP_VERSION_OVERRIDE})
    set(TESTAP_COMMIT_COUNT ${CMAKE_MATCH_1})
    set(TESTAP_COMMIT ${CMAKE_MATCH_2})
elseif(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
    testap_version_at(${CMAKE_SOURCE_DIR} HEAD ${PROJECT_VERSION} TESTAP_FULL_VERSION
                      TESTAP_COMMIT_COUNT TESTAP_COMMIT)
    foreach(ref HEAD refs/heads packed-refs)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --git-path ${ref}
                        OUTPUT_VARIABLE ref_path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        get_filename_component(ref_path ${ref_path} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
        if(EXISTS ${ref_path} AND NOT IS_DIRECTORY ${ref_path})
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ref_path})
        endif()
    endforeach()
    # The branch's own ref file, which a commit rewrites.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} symbolic-ref -q HEAD
                    OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(branch)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --git-path ${branch}
                        OUTPUT_VARIABLE ref_path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        get_filename_component(ref_path ${ref_path} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
        if(EXISTS ${ref_path})
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ref_path})
        endif()
    endif()
endif()
if(NOT TESTAP_COMMIT)
    set(TESTAP_FULL_VERSION "${PROJECT_VERSION}")
endif()
# For the scripts that name packages after it.
file(WRITE ${CMAKE_BINARY_DIR}/version.txt "${TESTAP_FULL_VERSION}\n")
