// testplan.ini as the line uses it: read at start and again between units when the file
// changed, its keys checked against the keyboard picture. A plan that cannot be read is not
// used, and says why until it is mended.
#pragma once

#include "features/keyboard/key_table.h"
#include "features/line/test_plan.h"

#include <cstdint>
#include <optional>
#include <string>

class plan_file {
  public:
    plan_file(std::string path, const key_table& keys) : path_(std::move(path)), keys_(keys) {}

    // Reads the file when it is new or changed since the last look; true when it was read.
    bool refresh();
    // The plan, when there is a usable one.
    const test_plan* plan() const { return plan_ ? &*plan_ : nullptr; }
    // Why the plan is not used ("testplan.ini line 3: ..."); empty when it is, or when there
    // is no plan file.
    const std::string& error() const { return error_; }
    bool present() const { return present_; }
    const std::string& path() const { return path_; }
    // The file's name, and what could be read of it and its checksum, usable or not.
    std::string name() const;
    const std::string& text() const { return text_; }
    const std::string& checksum() const { return checksum_; }

  private:
    std::string path_;
    const key_table& keys_;
    std::optional<test_plan> plan_;
    std::string error_;
    std::string text_, checksum_;
    bool present_ = false;
    bool looked_ = false;
    std::int64_t stamp_ = 0; // the file's modification time and size, as last read
    std::uintmax_t size_ = 0;
};
