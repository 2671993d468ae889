// The sleep of the program's worker threads: a period, or no wake-up at all while there is no
// work, until the thread that makes the work kicks it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

// Sleeps, or returns early (false) when a stop is requested.
bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds period);

// The sleep of a worker thread that runs a pass every period while it has work, and does not
// wake at all while it has none, until the thread that makes the work kicks it. An idle program
// then costs no wake-ups.
class pass_timer {
  public:
    // Sleeps one period, or while `idle` until kicked; false once a stop is requested. A kick
    // that came during the last period, or that ended an idle sleep, is not lost: the next
    // sleep lasts a period, not longer.
    bool sleep(std::stop_token stop, std::chrono::milliseconds period, bool idle);
    // Any thread; cheap enough for every packet.
    void kick() {
        // Already kicked: the pass will run anyway, and the flag's cache line stays shared.
        // Only the kick that raises the flag may find the pass asleep; any other would lock
        // and notify again (a system call each) for a pass already woken.
        if (kicked_.load() || kicked_.exchange(true))
            return;
        if (sleeping_.load()) {
            // Taken and let go before the notice: the sleeper is then either before its check
            // of the flag or waiting. Notified outside it, the woken pass finds it free.
            { std::lock_guard lk(lock_); }
            wake_.notify_all();
        }
    }
    bool sleeping() const { return sleeping_.load(); }

  private:
    std::mutex lock_;
    std::condition_variable_any wake_;
    std::atomic<bool> kicked_{false}, sleeping_{false};
};
