// Report-rate measurement: the movement reports of the last second.
//
// The UI thread stamps every movement report into a ring; the report-rate thread counts the
// stamps of the last second twenty times a second. The ring holds 16384 stamps, so a mouse
// polling at 8000 Hz is counted whole (a ring of 1200 would read any faster mouse as 1200).
#pragma once

#include "widgets/ui_mgr.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

class report_ring {
  public:
    static constexpr std::uint32_t capacity = 16384;
    static constexpr int window_ms = 1000;
    // While reports arrive, the second ends at the newest of them rather than at the clock.
    // Movement reaches the tests once a frame, not report by report, and the reports of a
    // delivery stall (a busy machine, a held-up reader) arrive late but with their own times:
    // the newest report counts as arriving for 120 ms, so that neither reads as a slower mouse
    // (an 8000 Hz mouse would read 1 % low per 10 ms of delay). A mouse that stops keeps its
    // rate that much longer before it falls.
    static constexpr int fresh_ms = 120;

    // UI thread only.
    void stamp(std::uint32_t t);
    // Any thread: the stamps of the second ending at `now`, or at the newest stamp when it is
    // less than `fresh_ms` old. Slots never stamped do not count, so the wrap of the 32-bit clock
    // cannot make them look recent.
    int count_recent(std::uint32_t now) const;

  private:
    // The count walks back from the newest stamp while the UI thread goes on stamping. Stamps
    // come in time order, so the walk ends at the first one older than the second and stays
    // far from the slots being overwritten; a walk the writer caught up with anyway (a reader
    // held up mid-walk) would count new stamps as old ones, and is taken again.
    struct walk {
        int count;
        bool torn;
    };
    walk count_once(std::uint32_t now) const;

    std::array<std::atomic<std::uint32_t>, capacity> times_{};
    // Stamps taken so far; the newest is at (written_ - 1) % capacity.
    std::atomic<std::uint64_t> written_{0};
};

// Reports lost before they reached the tests (the kernel's buffer overflowed, or the program
// fell behind): they make the rate and the counters suspect, so the window says so in a
// "lost: N" label beside the rate while N > 0.
class lost_reports {
  public:
    explicit lost_reports(ui_mgr& ui) : ui_(ui) {}
    void add(std::uint32_t n);
    void reset();

  private:
    void show();

    ui_mgr& ui_;
    std::uint64_t count_ = 0;
};

// One pass of the report-rate thread; writes "Report" when the count changes.
void report_rate_pass(const report_ring& ring, ui_mgr& ui, std::uint32_t now, int& shown_rate);

// Every 50 ms while the rate shows anything; asleep on `timer` at a rate of 0 until the UI
// thread kicks it with a packet.
void report_rate_thread(const report_ring& ring, ui_mgr& ui,
                        const std::function<std::uint32_t()>& clock, std::stop_token stop,
                        pass_timer& timer);
