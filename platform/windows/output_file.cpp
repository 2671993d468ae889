/*
 * Sends output either to standard output or to a file that replaces its target only when complete.
 * output_file::open picks the kind from the path: "-" gives standard output, another usable path a
 * new temporary file next to the target. The caller writes pieces and then calls finish, which for
 * a file flushes, closes and moves it into place; an object dropped without a successful finish
 * deletes its temporary file instead. Both kinds remember a failed write, so later writes are
 * refused and finish reports the error.
 */
#include "platform/output_file.h"
#include "platform/utf8_path.h"
#include "platform/windows/utf16.h"

#include <cstdio>
#include <random>
#include <system_error>
#include <windows.h>

namespace platform {

namespace {

bool write_all(HANDLE h, std::string_view data) {
    while (!data.empty()) {
        DWORD n = 0;
        // WriteFile takes a 32-bit count, so data goes out in pieces of at most 1 GiB: 2.5 GiB
        // becomes two full pieces and a half one. The view shrinks by what was really taken, so a
        // short write is resumed; zero bytes taken counts as failure, or the loop might never end.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        if (!WriteFile(h, data.data(), chunk, &n, nullptr) || n == 0)
            return false;
        data.remove_prefix(n);
    }
    return true;
}

class console_output final : public output_file {
  public:
    bool write(std::string_view data) override {
        ok_ = ok_ && std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
        return ok_;
    }
    bool finish(std::string& error) override {
        if (!ok_ || std::fflush(stdout) != 0) {
            error = "cannot write standard output";
            return false;
        }
        return true;
    }

  private:
    bool ok_ = true;
};

// A temporary file beside the target, made new (never an existing one), moved over it when
// whole.
class replacing_output final : public output_file {
  public:
    replacing_output(HANDLE h, std::wstring temporary, std::wstring target, std::string shown)
        : h_(h), temporary_(std::move(temporary)), target_(std::move(target)),
          shown_(std::move(shown)) {}
    ~replacing_output() override {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
        if (!done_)
            DeleteFileW(temporary_.c_str());
    }
    bool write(std::string_view data) override { return ok_ = ok_ && write_all(h_, data); }
    bool finish(std::string& error) override {
        ok_ = ok_ && FlushFileBuffers(h_);
        // The handle shares nothing, so it must be closed before the move can rename the file.
        // CloseHandle stands first in the && so that it runs even after a failed write.
        ok_ = CloseHandle(h_) && ok_;
        h_ = INVALID_HANDLE_VALUE;
        ok_ = ok_ && MoveFileExW(temporary_.c_str(), target_.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!ok_) {
            error = "cannot write " + shown_;
            return false;
        }
        // From here the destructor leaves the temporary name alone, as the move has used it up.
        done_ = true;
        return true;
    }

  private:
    HANDLE h_;
    std::wstring temporary_, target_;
    std::string shown_;
    bool ok_ = true, done_ = false;
};

} // namespace

std::unique_ptr<output_file> output_file::open(const std::string& path, std::string& error) {
    if (path == "-")
        return std::make_unique<console_output>();
    if (path.empty()) {
        error = "no file named for the output";
        return nullptr;
    }
    const std::wstring target = wide_of(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            error = path + " is a folder: name a file to write to";
            return nullptr;
        }
        if (attributes & FILE_ATTRIBUTE_DEVICE) {
            error = path + " is a device, not a file for the output";
            return nullptr;
        }
    }
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        wchar_t tail[32];
        std::swprintf(tail, 32, L".%08x.partial", random());
        const std::wstring temporary = target + tail;
        HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // A name already taken is the one failure that another random tail can cure; any other
        // ends the search with its cause.
        if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
            continue;
        if (h == INVALID_HANDLE_VALUE) {
            const std::error_code why(int(GetLastError()), std::system_category());
            error = "cannot write " + path + ": " + path_problem(utf8_path(path), why);
            return nullptr;
        }
        return std::make_unique<replacing_output>(h, temporary, target, path);
    }
    error = "cannot write " + path + ": no free name for its temporary file";
    return nullptr;
}

} // namespace platform
