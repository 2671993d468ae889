/*
 * Answers what the program asks of a Linux system: the user's language, its own path, the folders
 * for settings and data, shared libraries, socket waits and a claim on the display. The language
 * and folder lookups try their sources in a fixed order and end in a built-in value, so they give
 * an answer even in an empty environment. Nothing is cached between calls; a claim lasts as long
 * as the object claim_display returns.
 */
#include "platform/system.h"

#include "platform/linux/locale.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

// The encoding and the modifier are cut off first, so "zh_TW.UTF-8" is compared as "zh_TW" and
// gives 1028. Whatever matches none of the three, "C" and an empty name included, gives 1033.
int language_id_of_locale(std::string_view locale) {
    const std::string_view lang = locale.substr(0, locale.find_first_of(".@"));
    if (lang == "zh_TW")
        return 1028;
    if (lang == "zh_HK")
        return 3076;
    if (lang == "zh_CN")
        return 2052;
    return 1033;
}

// The last LANG= line wins, as in a shell: a later empty one clears an earlier value. A
// commented-out line does not match, because only blanks may stand before LANG=.
std::string lang_from_locale_file(std::string_view contents) {
    std::string found;
    std::istringstream in{std::string(contents)};
    for (std::string line; std::getline(in, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 5, "LANG=") != 0)
            continue;
        std::string value = line.substr(start + 5);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.pop_back();
        // The size test keeps a lone quote, which is both front and back, from being taken for a
        // pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        found = value;
    }
    return found;
}

// The first variable that is set and not empty decides, even when its locale is not a known one:
// LC_ALL=C gives 1033 and LANG is not looked at.
std::optional<int> language_id_of_environment(const std::function<const char*(const char*)>& get) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = get(name); value && value[0] != '\0')
            return language_id_of_locale(value);
    return std::nullopt;
}

namespace {

// $HOME, else the home folder of the password database, else /tmp.
std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // The entry's strings lie in `buffer`, so the path must be copied into the returned string
    // before the function ends.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/tmp";
}

} // namespace

int user_language_id() {
    if (const auto asked = language_id_of_environment(std::getenv))
        return *asked;
    for (const char* path : {"/etc/locale.conf", "/etc/default/locale"}) {
        std::ifstream f(path);
        if (!f)
            continue;
        std::stringstream buf;
        buf << f.rdbuf();
        const std::string lang = lang_from_locale_file(buf.str());
        if (!lang.empty())
            return language_id_of_locale(lang);
    }
    return 1033;
}

// The result ends in a slash, so callers append a name directly: "/usr/bin/testap" gives
// "/usr/bin/".
std::string folder_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(0, slash)) + "/";
}

char path_separator() {
    return '/';
}

std::string executable_path() {
    char buf[4096];
    // readlink writes no terminating zero; the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./testap";
    return std::string(buf, static_cast<std::size_t>(n));
}

// The user's folder comes first, then the executable's, the system-wide ones and the shared one.
// `exe_dir` must end in a slash: "/usr/bin/" leads to "/usr/share/testap/".
std::vector<std::string> settings_folders(const std::string& exe_dir) {
    std::vector<std::string> out;
    // Only absolute XDG paths count; relative ones are to be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    out.push_back((config && config[0] == '/' ? std::string(config) : home_folder() + "/.config") +
                  "/testap/");
    out.push_back(exe_dir);
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs && dirs[0] != '\0' ? dirs : "/etc/xdg";
    std::istringstream in(list);
    for (std::string dir; std::getline(in, dir, ':');)
        if (!dir.empty() && dir[0] == '/')
            out.push_back(dir + "/testap/");
    // Named as it is, without the "..": the executable's folder is already resolved.
    out.push_back(std::filesystem::path(exe_dir + "../share/testap/").lexically_normal().string());
    return out;
}

std::string user_data_folder() {
    // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return data;
    return home_folder() + "/.local/share";
}

void name_this_thread(const char* name) {
    // Linux takes at most 15 characters and a zero here; a longer name would be refused whole, so
    // it is cut.
    pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
}

bool is_terminal(const std::string& path) {
    // O_NONBLOCK makes a FIFO without a reader fail at once instead of hanging the open, and
    // O_NOCTTY keeps a terminal from becoming the program's controlling one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

std::string host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "station";
    return name;
}

} // namespace platform

namespace platform {

std::tm local_time(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

void* open_library(const char* file, std::string& error) {
    // RTLD_NOW resolves the library's functions here, so a missing dependency shows up as a load
    // error and not at a later call.
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        error = dlerror();
    return library;
}

void* library_function(void* library, const char* name) {
    return dlsym(library, name);
}

const char* libpq_file() {
    return "libpq.so.5";
}

const char* libpq_package() {
    return "libpq5";
}

bool wait_socket(int socket, bool for_write, int timeout_ms) {
    pollfd p{socket, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    // Only a timeout gives false. An error or an interrupting signal also gives true, so the
    // caller's next socket call has to find out what happened.
    return ::poll(&p, 1, timeout_ms) != 0;
}

namespace {

// A socket in the abstract namespace: the kernel frees its name when the process ends, by
// any means, and no file is left behind for anyone to plant or remove.
class socket_claim final : public display_claim {
  public:
    explicit socket_claim(int fd) : fd_(fd) {}
    ~socket_claim() override { ::close(fd_); }

  private:
    int fd_;
};

// ":0", ":0.0" and "unix:0" are one display; the screen does not matter.
std::string display_name() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string name = x && *x ? x : wayland && *wayland ? wayland : "console";
    if (name.starts_with("unix:"))
        name.erase(0, 4);
    // The dot is searched for after the last colon, so dots in a host name stay: "host.lan:0.1"
    // becomes "host.lan:0".
    if (const auto colon = name.rfind(':'); colon != std::string::npos)
        if (const auto dot = name.find('.', colon); dot != std::string::npos)
            name.resize(dot);
    return name;
}

} // namespace

// Null means one thing only: another socket holds this display's name. Other failures return a
// plain claim that holds nothing, and `display` is filled in every case.
std::unique_ptr<display_claim> claim_display(std::string& display) {
    display = display_name();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::make_unique<display_claim>(); // nothing to claim with: never refuse for it
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "testap-display-" + display;
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    name.copy(address.sun_path + 1, length); // sun_path[0] stays 0: the abstract namespace
    // An abstract name is exactly the bytes this length covers, zeros included, so it stops at the
    // name's last byte.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        // Saved first, since close may overwrite errno.
        const int why = errno;
        ::close(fd);
        if (why == EADDRINUSE)
            return nullptr;
        return std::make_unique<display_claim>();
    }
    return std::make_unique<socket_claim>(fd);
}

} // namespace platform
