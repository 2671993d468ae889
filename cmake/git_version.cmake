# The version of the source at a commit, ordered by history: the project's version, then the
# count of commits in its history and the commit itself: 0.1.0+412.g1a2b3c4d5e. dpkg, the
# records and the Windows installer all order two builds by it as their history does. The count
# runs from the first commit, never from a tag: a count that started again at a release would
# make the builds after it older than those before.
function(testap_version_at source_dir revision base_version out_version out_count out_commit)
    set(commit "")
    set(count "")
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} rev-parse --short=10 ${revision}
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
        set(${out_version} ${base_version} PARENT_SCOPE)
        set(${out_count} 0 PARENT_SCOPE)
        set(${out_commit} "" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} rev-list --count ${revision}
                    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} rev-parse --is-shallow-repository
                    OUTPUT_VARIABLE shallow OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(shallow STREQUAL "true")
        message(WARNING "A shallow clone cannot count its commits: the version ${base_version}+"
                        "${count}.g${commit} does not order against full clones' builds")
    endif()
    set(${out_version} "${base_version}+${count}.g${commit}" PARENT_SCOPE)
    set(${out_count} ${count} PARENT_SCOPE)
    set(${out_commit} ${commit} PARENT_SCOPE)
endfunction()

# As a script, prints the version at REVISION of SOURCE for BASE (the version order test).
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    find_package(Git REQUIRED)
    testap_version_at(${SOURCE} ${REVISION} ${BASE} version count commit)
    message("${version}")
endif()
