// Before SDL starts, the program makes sure that asking for the desktop's session bus cannot
// fork a launcher: a bus that is named or waiting in the runtime directory is left to be used,
// and with none the address says there is none.
#include "platform/linux/sdl_window.h"
#include "scoped_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A listening Unix socket at `path`, as a user bus is.
int listen_at(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 1) != 0)
        ADD_FAILURE() << "no socket at " << path;
    return fd;
}

} // namespace

TEST(session_bus, only_a_program_with_no_bus_to_find_is_told_there_is_none) {
    const scoped_env kept{"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
    const auto dir =
        std::filesystem::temp_directory_path() / ("testap-bus-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "with-bus");
    std::filesystem::create_directories(dir / "file-named-bus");
    std::filesystem::create_directories(dir / "empty");
    std::filesystem::create_directories(dir / "linked-bus");
    std::filesystem::create_directories(dir / "others-bus");
    const int bus = listen_at((dir / "with-bus" / "bus").string());
    const int others = listen_at((dir / "others-bus" / "bus").string());
    { std::ofstream((dir / "file-named-bus" / "bus").string()) << "not a socket"; }
    std::filesystem::create_symlink(dir / "with-bus" / "bus", dir / "linked-bus" / "bus");
    // Only root can give a socket to another user; elsewhere that case is left out.
    const bool others_owned = chown((dir / "others-bus" / "bus").c_str(), getuid() + 1, -1) == 0;

    const struct {
        const char* what;
        std::optional<std::string> address, runtime, expected;
    } cases[] = {
        {"a named bus", "unix:path=/run/user/1000/bus", std::nullopt,
         "unix:path=/run/user/1000/bus"},
        {"a user bus", std::nullopt, (dir / "with-bus").string(), std::nullopt},
        {"a runtime directory without one", std::nullopt, (dir / "empty").string(), "disabled:"},
        {"a file that is no socket", std::nullopt, (dir / "file-named-bus").string(), "disabled:"},
        {"no runtime directory", std::nullopt, std::nullopt, "disabled:"},
        {"a link to a bus", std::nullopt, (dir / "linked-bus").string(), "disabled:"},
        {"another user's bus", std::nullopt, (dir / "others-bus").string(), "disabled:"},
    };
    for (const auto& c : cases) {
        if (!others_owned && std::string_view(c.what) == "another user's bus")
            continue;
        set_env("DBUS_SESSION_BUS_ADDRESS", c.address);
        set_env("XDG_RUNTIME_DIR", c.runtime);
        platform::keep_sdl_off_bus_autolaunch();
        EXPECT_EQ(env_value("DBUS_SESSION_BUS_ADDRESS"), c.expected) << c.what;
    }

    close(bus);
    close(others);
    std::filesystem::remove_all(dir);
}
