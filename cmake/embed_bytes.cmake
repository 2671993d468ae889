# Writes a C++ source that holds a file's bytes and a function that gives them:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DFUNCTION=name -P embed_bytes.cmake
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
     "// Made by cmake/embed_bytes.cmake from ${INPUT}.\n"
     "#include <cstdint>\n#include <span>\n\n"
     "namespace {\nconst std::uint8_t bytes[] = {${bytes}};\n}\n\n"
     "std::span<const std::uint8_t> ${FUNCTION}() {\n    return bytes;\n}\n")
