# The guides as the package installs them: cmake -DSOURCE_DIR=… -DOUT_DIR=… -DSHIPPED="a|b"
# -P package_docs.cmake. SHIPPED lists the files the package installs, relative to the source
# (README.md, docs/using.md, …), in the same layout under /usr/share/doc/testap. A link from a
# shipped guide to a file the package does not ship (the Windows guide, a source file) would be
# broken there: it becomes the link's text with the path in the source tree after it. A link
# to the example plan points at the copy the package installs in its data folder.
cmake_minimum_required(VERSION 3.20)

string(REPLACE "|" ";" SHIPPED "${SHIPPED}")

foreach(doc IN LISTS SHIPPED)
    file(READ ${SOURCE_DIR}/${doc} text)
    get_filename_component(doc_dir ${doc} DIRECTORY)
    string(REGEX MATCHALL "\\[[^]]*\\]\\([^)]*\\)" links "${text}")
    foreach(link IN LISTS links)
        string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\1" label "${link}")
        string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\2" target "${link}")
        if(target MATCHES "^[a-z]+:" OR target MATCHES "^#")
            continue()
        endif()
        string(REGEX REPLACE "#.*$" "" target_file "${target}")
        if(doc_dir)
            set(from_source "${doc_dir}/${target_file}")
        else()
            set(from_source "${target_file}")
        endif()
        cmake_path(NORMAL_PATH from_source)
        if(from_source IN_LIST SHIPPED)
            continue()
        endif()
        if(from_source STREQUAL "res/testplan.example.ini")
            set(replacement "[${label}](/usr/share/testap/testplan.example.ini)")
        elseif(label STREQUAL target OR label STREQUAL "`${target}`")
            set(replacement "`${from_source}` in the source tree")
        else()
            set(replacement "${label} (`${from_source}` in the source tree)")
        endif()
        string(REPLACE "${link}" "${replacement}" text "${text}")
    endforeach()
    file(WRITE ${OUT_DIR}/${doc} "${text}")
endforeach()
