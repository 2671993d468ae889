#include "features/maker/device_questions.h"

#include "platform/system.h"

device_questions::device_questions() {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

device_questions::~device_questions() {
    thread_.request_stop();
    wake_.notify_all();
    thread_.join();
}

void device_questions::ask(std::function<void()> ask, std::function<void()> then) {
    ++outstanding_;
    {
        std::lock_guard lk(lock_);
        waiting_.push_back({std::move(ask), std::move(then)});
    }
    wake_.notify_all();
}

void device_questions::run(std::stop_token stop) {
    platform::name_this_thread("devices");
    for (;;) {
        question q;
        {
            std::unique_lock lk(lock_);
            if (!wake_.wait(lk, stop, [&] { return !waiting_.empty(); }))
                return;
            q = std::move(waiting_.front());
            waiting_.pop_front();
        }
        if (q.ask)
            q.ask();
        {
            std::lock_guard lk(lock_);
            answered_.push_back(std::move(q.then));
        }
        answered_changed_.notify_all();
    }
}

void device_questions::deliver() {
    std::deque<std::function<void()>> done;
    {
        std::lock_guard lk(lock_);
        done.swap(answered_);
    }
    for (std::function<void()>& then : done) {
        if (then)
            then();
        --outstanding_;
    }
}

void device_questions::finish() {
    {
        std::unique_lock lk(lock_);
        answered_changed_.wait(lk, [&] {
            return waiting_.empty() && static_cast<int>(answered_.size()) == outstanding_.load();
        });
    }
    deliver();
}
