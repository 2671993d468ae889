// SIGINT and SIGTERM as a quit request: the window program ends as through its Quit button,
// with its threads stopped and joined, instead of being killed where it stands. Before the
// window runs (and after it), a signal ends the program at once: nothing is in progress then,
// and start-up may be waiting on something that never comes.
// Linux only: on Windows the window's session end (WM_ENDSESSION) stands in for it. SIGHUP
// keeps its default and ends the program where it stands.
#pragma once

#include "platform/linux/unique_fd.h"

#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class quit_signals {
  public:
    // Blocks the two signals for this thread and every thread it starts from now on, and
    // starts listening for them: call it before the program's threads start.
    quit_signals();
    // Stops listening and restores the signal mask.
    ~quit_signals();
    quit_signals(const quit_signals&) = delete;
    quit_signals& operator=(const quit_signals&) = delete;

    // From now on a signal calls `quit` (on the listening thread) instead of ending the program.
    void start(std::function<void()> quit);
    // A signal ends the program again; returns once no call to `quit` is under way.
    void stop();

  private:
    void listen(std::stop_token stop);

    unique_fd signals_, wake_;
    std::mutex lock_;
    std::function<void()> quit_; // under lock_, also while it runs
    std::jthread waiter_;
};

} // namespace platform
