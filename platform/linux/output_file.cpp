#include "platform/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int fifo_wait_ms = 5'000;

std::string why(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Standard output, a FIFO or a terminal: written as it comes, nothing to rename.
class stream_output final : public output_file {
  public:
    stream_output(int fd, bool owned, std::string path) : fd_(fd), owned_(owned), path_(path) {}
    ~stream_output() override {
        if (owned_)
            ::close(fd_);
    }
    bool write(std::string_view data) override { return ok_ = write_all(fd_, data) && ok_; }
    bool finish(std::string& error) override {
        if (!ok_)
            error = "cannot write " + path_;
        return ok_;
    }

  private:
    int fd_;
    bool owned_;
    std::string path_;
    bool ok_ = true;
};

// A temporary file beside the target, renamed over it when whole.
class replacing_output final : public output_file {
  public:
    replacing_output(int fd, std::string temporary, std::string target, std::string shown)
        : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)),
          shown_(std::move(shown)) {}
    ~replacing_output() override {
        if (fd_ >= 0)
            ::close(fd_);
        if (!done_)
            ::unlink(temporary_.c_str());
    }
    bool write(std::string_view data) override {
        if (ok_ && !write_all(fd_, data)) {
            ok_ = false;
            errno_ = errno;
        }
        return ok_;
    }
    bool finish(std::string& error) override {
        if (ok_ && ::fsync(fd_) != 0) {
            ok_ = false;
            errno_ = errno;
        }
        const int closed = ::close(fd_);
        fd_ = -1;
        if (ok_ && closed != 0) {
            ok_ = false;
            errno_ = errno;
        }
        if (ok_ && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
            ok_ = false;
            errno_ = errno;
        }
        if (!ok_) {
            error = "cannot write " + why(shown_, errno_);
            return false;
        }
        done_ = true;
        return true;
    }

  private:
    int fd_;
    std::string temporary_, target_, shown_;
    bool ok_ = true, done_ = false;
    int errno_ = 0;
};

// A folder anyone may write to, kept by the sticky bit: there a link is followed only when it
// is the user's own or the folder owner's.
bool may_follow(const std::string& link, const struct stat& link_stat) {
    const std::filesystem::path folder = std::filesystem::path(link).parent_path();
    struct stat f {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &f) != 0)
        return false;
    const bool shared = (f.st_mode & S_ISVTX) && (f.st_mode & S_IWOTH);
    return !shared || link_stat.st_uid == ::geteuid() || link_stat.st_uid == f.st_uid;
}

// Terminals and pseudo-terminals by their major number: any other character device is refused
// before it is opened, since opening one may already do something (a watchdog starts).
// Of major 4, the virtual consoles only: from minor 64 on are serial ports, whose opening
// raises DTR, which may reset what hangs on them.
bool is_terminal_device(const struct stat& s) {
    const unsigned major_number = major(s.st_rdev), minor_number = minor(s.st_rdev);
    return (major_number == 4 && minor_number < 64) || major_number == 5 ||
           (major_number >= 136 && major_number <= 143);
}

// /dev/stdout, /dev/fd/N and /proc/self/fd/N: one of the program's own open files (a pipe, a
// redirection, a process substitution), opened again as it is, never replaced.
bool names_own_descriptor(const std::string& path) {
    return path == "/dev/stdout" || path == "/dev/stderr" || path.starts_with("/dev/fd/") ||
           path.starts_with("/proc/self/fd/");
}

std::unique_ptr<output_file> open_stream(const std::string& path, const std::string& target,
                                         bool fifo, std::string& error) {
    // A FIFO nobody reads would hold the program at open for good: a reader gets a while to
    // come (it may be started after the program), then the output is refused.
    int fd = -1;
    for (int tries = 0; tries < fifo_wait_ms / 20; ++tries) {
        fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 || errno != ENXIO)
            break;
        ::usleep(20'000);
    }
    if (fd < 0) {
        error = errno == ENXIO ? path + ": no program read from this FIFO within " +
                                     std::to_string(fifo_wait_ms / 1000) + " s"
                               : why(path, errno);
        return nullptr;
    }
    struct stat s {};
    const bool right = ::fstat(fd, &s) == 0 &&
                       (fifo ? S_ISFIFO(s.st_mode) : S_ISCHR(s.st_mode) && ::isatty(fd) == 1);
    if (!right) {
        ::close(fd);
        error = path + " is a device or another special file, not a file for the output";
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<stream_output>(fd, true, path);
}

std::unique_ptr<output_file> open_replacing(const std::string& path, const std::string& target,
                                            const struct stat* replaced, std::string& error) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char tail[32];
        std::snprintf(tail, sizeof tail, ".%08x.partial", random());
        const std::string temporary = target + tail;
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            error = "cannot write " + why(path, errno);
            return nullptr;
        }
        if (replaced) {
            // The file it replaces keeps its owner where this user may give it, and then its
            // permissions; never a set-user or set-group bit, nor another owner's bits on a
            // file this user now owns.
            const bool owner_kept = ::fchown(fd, replaced->st_uid, replaced->st_gid) == 0 ||
                                    replaced->st_uid == ::geteuid();
            if (owner_kept)
                (void)::fchmod(fd, replaced->st_mode & 0777);
        }
        return std::make_unique<replacing_output>(fd, temporary, target, path);
    }
    error = "cannot write " + path + ": no free name for its temporary file";
    return nullptr;
}

} // namespace

std::unique_ptr<output_file> output_file::open(const std::string& path, std::string& error) {
    if (path == "-") {
        std::fflush(stdout); // what the program printed before comes first
        return std::make_unique<stream_output>(STDOUT_FILENO, false, "standard output");
    }
    if (path.empty()) {
        error = "no file named for the output";
        return nullptr;
    }
    if (names_own_descriptor(path)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = why(path, errno);
            return nullptr;
        }
        return std::make_unique<stream_output>(fd, true, path);
    }
    std::string target = path;
    struct stat s {};
    if (::lstat(path.c_str(), &s) == 0 && S_ISLNK(s.st_mode)) {
        if (!may_follow(path, s)) {
            error = path + ": a link of another user in a folder anyone may write to; not "
                           "followed";
            return nullptr;
        }
        std::error_code ec;
        target = std::filesystem::weakly_canonical(path, ec).string();
        if (ec) {
            error = path + ": a link that cannot be followed (" + ec.message() + ")";
            return nullptr;
        }
    }
    if (::stat(target.c_str(), &s) != 0) {
        if (errno != ENOENT) {
            error = why(path, errno);
            return nullptr;
        }
        return open_replacing(path, target, nullptr, error);
    }
    if (S_ISREG(s.st_mode))
        return open_replacing(path, target, &s, error);
    if (S_ISFIFO(s.st_mode) || (S_ISCHR(s.st_mode) && is_terminal_device(s)))
        return open_stream(path, target, S_ISFIFO(s.st_mode), error);
    error = S_ISDIR(s.st_mode) ? path + " is a folder: name a file to write to"
                               : path + " is a device or another special file, not a file for "
                                        "the output";
    return nullptr;
}

} // namespace platform
