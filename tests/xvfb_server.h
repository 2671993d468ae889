// An X server of the test's own (Xvfb), for tests of what the program does on a real one.
#pragma once

// Before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// An Xvfb of the test's own with one screen of the given depth; it names its display on a
// pipe once it takes clients.
class xvfb {
  public:
    explicit xvfb(int depth) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = "320x240x" + std::to_string(depth);
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                              screen.c_str(), "-nolisten",  "tcp",      "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The number and its newline come in two writes, and the server ends when the second
        // finds the pipe closed: the pipe stays open while the server runs.
        ready_pipe_ = fds[0];
        std::string said;
        char c = 0;
        pollfd p{ready_pipe_, POLLIN, 0};
        while (pid_ > 0 && poll(&p, 1, 30000) == 1 && read(ready_pipe_, &c, 1) == 1 && c != '\n')
            said += c;
        if (c == '\n')
            name_ = ":" + said;
    }
    ~xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        close(ready_pipe_);
    }
    xvfb(const xvfb&) = delete;
    xvfb& operator=(const xvfb&) = delete;

    const std::string& name() const { return name_; }
    // Null when the server did not come up.
    Display* open() const {
        for (int i = 0; i < 500 && !name_.empty(); ++i) {
            if (Display* d = XOpenDisplay(name_.c_str()))
                return d;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return nullptr;
    }

  private:
    pid_t pid_ = -1;
    int ready_pipe_ = -1;
    std::string name_;
};
