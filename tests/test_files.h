// Reading the test data: the project's fixtures and the shared data from real devices.
#pragma once

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

// The whole file; a missing one fails the test that wanted it.
inline std::string read_test_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        ADD_FAILURE() << "missing test data file " << path;
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
