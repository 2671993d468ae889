/*
 * Keeps a file of fixed size whose disk blocks are all taken when it is opened, so that later
 * writes inside it need no new room. Opening locks the file before it changes anything in it; the
 * object then owns the descriptor, and closing that gives up the lock. Reads and writes carry
 * their own offsets and share no file position.
 */
#include "platform/reserved_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

class posix_reserved_file final : public reserved_file {
  public:
    posix_reserved_file(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~posix_reserved_file() override { ::close(fd_); }
    std::uint64_t size() const override { return size_; }
    bool write_at(std::uint64_t offset, std::string_view data) override {
        // The end itself is allowed: with a size of 4096, 96 bytes at 4000 fit and 97 do not.
        if (offset + data.size() > size_)
            return false; // past the room taken: that would need new blocks
        while (!data.empty()) {
            const ssize_t n = ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            // Parts written before the failure stay in the file.
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
        }
        return true;
    }
    std::string read_at(std::uint64_t offset, std::size_t length) const override {
        std::string out(length, '\0');
        std::size_t got = 0;
        while (got < length) {
            const ssize_t n =
                ::pread(fd_, out.data() + got, length - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            // End of file and a read error look the same to the caller: a string shorter than
            // asked.
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        out.resize(got);
        return out;
    }
    bool sync() override { return ::fdatasync(fd_) == 0; }

  private:
    int fd_;
    std::uint64_t size_;
};

} // namespace

std::unique_ptr<reserved_file> reserved_file::open(const std::string& path, std::uint64_t size,
                                                   std::string& error, bool& in_use) {
    in_use = false;
    // Existing content is kept. A symbolic link as the last part of the path is refused, and a
    // program started from here does not inherit the descriptor, which would hold the lock on.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    // The lock goes with the process, however it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        in_use = errno == EWOULDBLOCK;
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // Filled before the blocks are taken, so st_size still tells below whether the file was empty.
    // Zeroed first: if fstat fails, it does not pass for a regular file and nothing is unlinked.
    struct stat s {};
    // Every block taken now: a sparse file would still need room when it is written.
    const int rc = ::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)
                       ? EINVAL
                       : ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (rc != 0) {
        error = path + ": cannot take its room (" + std::strerror(rc) + ")";
        // A file made just now gives back what it took; one that held something keeps it.
        if (S_ISREG(s.st_mode) && s.st_size == 0)
            ::unlink(path.c_str());
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<posix_reserved_file>(fd, size);
}

} // namespace platform
