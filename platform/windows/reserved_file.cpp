/*
 * Holds a file open for this process alone and at a fixed size, with reads and writes at given
 * offsets. reserved_file::open creates or opens the file, brings it to the size asked for and
 * passes the handle to a win_reserved_file, which closes it when destroyed. Writes past that size
 * are refused, so the file does not grow.
 */
#include "platform/reserved_file.h"
#include "platform/windows/utf16.h"

#include <windows.h>

namespace platform {

namespace {

class win_reserved_file final : public reserved_file {
  public:
    win_reserved_file(HANDLE h, std::uint64_t size) : h_(h), size_(size) {}
    ~win_reserved_file() override { CloseHandle(h_); }
    std::uint64_t size() const override { return size_; }
    bool write_at(std::uint64_t offset, std::string_view data) override {
        if (offset + data.size() > size_)
            return false;
        // The offset travels in the OVERLAPPED, so no separate seek is needed even though the
        // handle is synchronous. It is split into halves: 0x100000010 gives Offset 0x10 and
        // OffsetHigh 1.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        return WriteFile(h_, data.data(), static_cast<DWORD>(data.size()), &n, &at) &&
               n == data.size();
    }
    std::string read_at(std::uint64_t offset, std::size_t length) const override {
        std::string out(length, '\0');
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        // A failed read, such as one starting at the end of the file, gives an empty string; one
        // that crosses the end gives just the bytes before it.
        if (!ReadFile(h_, out.data(), static_cast<DWORD>(length), &n, &at))
            n = 0;
        out.resize(n);
        return out;
    }
    bool sync() override { return FlushFileBuffers(h_) != 0; }

  private:
    HANDLE h_;
    std::uint64_t size_;
};

} // namespace

std::unique_ptr<reserved_file> reserved_file::open(const std::string& path, std::uint64_t size,
                                                   std::string& error, bool& in_use) {
    // Shared with nobody: another process that has it open keeps it.
    HANDLE h = CreateFileW(wide_of(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    in_use = h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (h == INVALID_HANDLE_VALUE) {
        error = path + ": cannot open it";
        return nullptr;
    }
    // A file that is not sparse has its clusters taken when its end is set.
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    LARGE_INTEGER current{};
    // A file already of this length is left as it is; otherwise its end is moved, which cuts off
    // what lay beyond a smaller size.
    const bool sized = GetFileSizeEx(h, &current) &&
                       (current.QuadPart == end.QuadPart ||
                        (SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h)));
    if (!sized) {
        error = path + ": cannot take its room";
        CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<win_reserved_file>(h, size);
}

} // namespace platform
