// A file of a fixed size whose room on the disk is taken when it is made, so that writing into
// it later cannot fail for want of space: what the program must not lose while the disk is full
// goes there. Writes land at an offset and are on the disk when `sync` returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class reserved_file {
  public:
    // Opens the file for this process alone, made and reserved to `size` bytes; null with the
    // reason (no room, no access), and `in_use` when another process has it open.
    static std::unique_ptr<reserved_file> open(const std::string& path, std::uint64_t size,
                                               std::string& error, bool& in_use);
    virtual ~reserved_file() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool write_at(std::uint64_t offset, std::string_view data) = 0;
    // Up to `length` bytes from `offset`; fewer at the end.
    virtual std::string read_at(std::uint64_t offset, std::size_t length) const = 0;
    virtual bool sync() = 0;
};

} // namespace platform
