#include "widgets/pass_timer.h"

#include <condition_variable>
#include <mutex>

bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds period) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lk(m);
    return !cv.wait_for(lk, stop, period, [] { return false; }) && !stop.stop_requested();
}

bool pass_timer::sleep(std::stop_token stop, std::chrono::milliseconds period, bool idle) {
    // Kicked during the last period: the work is still coming, so the pass runs on at its
    // period rather than once per kick.
    if (!idle || kicked_.exchange(false))
        return sleep_unless_stopped(stop, period);
    std::unique_lock lk(lock_);
    // Said before the kick flag is read: a kicker that raises the flag after this sees it, and
    // takes the lock (so the wait below has begun) before it notifies.
    sleeping_.store(true);
    wake_.wait(lk, stop, [this] { return kicked_.load(); });
    sleeping_.store(false);
    // The kick stays raised: the pass runs now and once more a period later, so that input
    // that keeps coming finds it awake instead of waking it once per batch.
    return !stop.stop_requested();
}
