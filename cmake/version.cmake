# The program's version as the program, its packages and its records say it: the project's
# version and, in a git checkout, the commit it was built from (0.1.0+g1a2b3c4d5e). A commit
# moves HEAD, and CMake then configures again: the version never lags behind the source.
set(TESTAP_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --short=10 HEAD
                    OUTPUT_VARIABLE TESTAP_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_result ERROR_QUIET)
    if(NOT git_result EQUAL 0)
        set(TESTAP_COMMIT "")
    endif()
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
if(TESTAP_COMMIT)
    set(TESTAP_FULL_VERSION "${PROJECT_VERSION}+g${TESTAP_COMMIT}")
else()
    set(TESTAP_FULL_VERSION "${PROJECT_VERSION}")
endif()
# For the scripts that name packages after it.
file(WRITE ${CMAKE_BINARY_DIR}/version.txt "${TESTAP_FULL_VERSION}\n")
