// SIGINT and SIGTERM as a quit request: the window program ends as through its Quit button,
// with its threads stopped and joined, instead of being killed where it stands.
#pragma once

#include "platform/linux/unique_fd.h"

#include <functional>
#include <thread>

namespace platform {

class quit_signals {
  public:
    // Blocks the two signals for this thread and every thread it starts from now on: call it
    // before the program's threads start.
    quit_signals();
    // Restores the signal mask.
    ~quit_signals();
    quit_signals(const quit_signals&) = delete;
    quit_signals& operator=(const quit_signals&) = delete;

    // Calls `quit` (on a thread of its own) when a signal arrives.
    void start(std::function<void()> quit);
    void stop();

  private:
    unique_fd signals_, wake_;
    std::jthread waiter_;
};

} // namespace platform
