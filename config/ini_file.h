// A reader for INI files with the semantics of the Windows private-profile functions, which
// the layout file was written for: section and key names match without regard to case, the
// first section of a name and the first key of a name in it win, values are cut at 199
// characters, and missing entries give the caller's default.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Whether the path names something that is there but is no regular file (a FIFO, a device,
// a folder): what a reader of settings must not open.
bool is_special_file(const std::string& path);

class ini_file {
  public:
    static constexpr std::size_t max_value_chars = 199;
    // Files larger than this are read only up to it: a layout file is a few kilobytes.
    static constexpr std::size_t max_file_bytes = 16 * 1024 * 1024;

    ini_file() = default;
    explicit ini_file(std::string_view text);
    // A missing or unreadable file reads as a file with no sections. At most `limit` bytes
    // are read; `cut` (when given) tells whether the file held more.
    static ini_file load(const std::string& path, std::size_t limit = max_file_bytes,
                         bool* cut = nullptr);

    std::string get_string(std::string_view section, std::string_view key,
                           std::string_view default_value) const;
    int get_int(std::string_view section, std::string_view key, int default_value) const;
    // A setting that must be a whole number from `low` to `high`: the default when it is
    // absent; when it is anything else, the default too, and `problems` gets a line that
    // names the file, the line, the value and the default used.
    int get_checked_int(std::string_view section, std::string_view key, int default_value, int low,
                        int high, const std::string& file_name,
                        std::vector<std::string>& problems) const;
    bool has_section(std::string_view section) const;

    // Every key line as written, in file order, with its 1-based line number: for files whose
    // reader must name the line it cannot take.
    struct entry {
        std::string section, key, value; // section and key lower-cased
        int line = 0;
    };
    const std::vector<entry>& entries() const { return entries_; }
    // Lines inside a section that are neither a key nor a comment.
    const std::vector<int>& stray_lines() const { return stray_lines_; }

  private:
    const std::string* find(std::string_view section, std::string_view key) const;

    // Lower-cased section name -> (lower-cased key -> value), first occurrences only.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> sections_;
    std::vector<entry> entries_;
    std::vector<int> stray_lines_;
};

// Reads decimal text as the profile functions do: optional sign and digits after leading
// blanks, 0 when no digit follows, wrapped to 32 bits.
int profile_int(std::string_view text);
