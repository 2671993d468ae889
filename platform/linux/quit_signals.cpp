/*
 * Turns SIGINT and SIGTERM into a call of the function given to start(), made on a thread of its
 * own. The constructor blocks both signals and reads them through a descriptor; threads started
 * later inherit the block, so the object has to come before them. Before start() and after stop(),
 * a signal ends the process instead.
 */
#include "platform/linux/quit_signals.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>

namespace platform {

namespace {
sigset_t quit_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
} // namespace

quit_signals::quit_signals() {
    const sigset_t set = quit_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signals_.reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (signals_ && wake_)
        waiter_ = std::jthread([this](std::stop_token stop) { listen(stop); });
}

quit_signals::~quit_signals() {
    if (waiter_.joinable()) {
        waiter_.request_stop();
        // The poll has no timeout; this write wakes it to see the stop request made just before.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
        waiter_.join();
    }
    const sigset_t set = quit_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void quit_signals::listen(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd fds[] = {{signals_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0)
            continue;
        signalfd_siginfo info;
        if (!(fds[0].revents & POLLIN) || ::read(signals_.get(), &info, sizeof info) != sizeof info)
            continue;
        // Held through quit_(), so stop() on another thread returns only once a running call has
        // ended.
        std::lock_guard guard(lock_);
        // SIGINT, 2, gives 130 and SIGTERM, 15, gives 143.
        if (!quit_)
            std::_Exit(128 + static_cast<int>(info.ssi_signo)); // as the shell reports a signal
        quit_();
    }
}

void quit_signals::start(std::function<void()> quit) {
    std::lock_guard guard(lock_);
    quit_ = std::move(quit);
}

void quit_signals::stop() {
    std::lock_guard guard(lock_);
    quit_ = nullptr;
}

} // namespace platform
