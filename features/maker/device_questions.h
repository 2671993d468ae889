// The questions to the maker's devices (the lists, pairing, the strings a new interface wants)
// asked on a thread of their own, one at a time, in order: a device that answers slowly or
// not at all holds up that thread alone, never the one that paints and reads the mouse under
// test, nor Quit. What comes of a question is handed back to the UI thread, which shows it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class device_questions {
  public:
    device_questions();
    // Waits for the question being asked (each transaction has its deadline); those not yet
    // begun are dropped.
    ~device_questions();
    device_questions(const device_questions&) = delete;
    device_questions& operator=(const device_questions&) = delete;

    // UI thread: `ask` runs on the questions' thread, then `then` on the UI thread, at the next
    // `deliver`.
    void ask(std::function<void()> ask, std::function<void()> then = {});
    // UI thread: runs the `then` of every question answered since the last call.
    void deliver();
    // A question is waiting, being asked, or answered and not yet delivered.
    bool busy() const { return outstanding_.load() > 0; }
    // Waits until every question asked so far is answered, then delivers (tests, and a caller
    // that must have the answer before it goes on).
    void finish();

  private:
    struct question {
        std::function<void()> ask, then;
    };
    void run(std::stop_token stop);

    std::mutex lock_;
    std::condition_variable_any wake_;
    std::condition_variable answered_changed_;
    std::deque<question> waiting_;               // under lock_
    std::deque<std::function<void()>> answered_; // under lock_
    std::atomic<int> outstanding_{0};
    std::jthread thread_;
};
