// Reading the test data: the project's fixtures and the data from real devices.
#pragma once

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

// The whole file; a missing one fails the test that wanted it.
inline std::string read_test_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        ADD_FAILURE() << "missing test data file " << path;
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A folder of its own under /tmp, removed with everything in it at the end of the test.
struct temp_folder {
    temp_folder() {
        char name[] = "/tmp/testap-test-XXXXXX";
        if (!mkdtemp(name))
            ADD_FAILURE() << "cannot make a temporary folder";
        path = name;
    }
    ~temp_folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }

    std::string path;
};
