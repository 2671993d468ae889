// The cost of one movement packet through the raw-input handler (budget 2 us: an 8000 Hz
// mouse leaves 125 us per report), and whether a UI loop that also paints keeps up with an
// 8000 Hz mouse without its queue growing.
#include "bench_window.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace {

void movement_packet(benchmark::State& state) {
    bench_window b;
    mouse_packet m;
    m.device = 1;
    std::uint32_t t = 0;
    int i = 0;
    for (auto _ : state) {
        m.dx = (++i & 64) ? 1 : -1;
        m.dy = (i & 128) ? 1 : -1;
        b.dlg.on_raw_input({t += 1, m});
        if ((i & 1023) == 0)
            b.window.take_invalid();
    }
    state.counters["budget_us"] = 2;
}
BENCHMARK(movement_packet)->Unit(benchmark::kMicrosecond);

// A UI loop fed by an 8000 Hz mouse on another thread for two seconds; it paints what the
// packets invalidated every 8 ms. Reports the deepest queue the loop found.
void ui_keeps_up_with_8000_hz(benchmark::State& state) {
    for (auto _ : state) {
        bench_window b;
        std::mutex lock;
        std::deque<raw_packet> queue;
        std::atomic<bool> done{false};
        std::jthread mouse([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int ms = 0; ms < 2000; ++ms) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
                std::lock_guard lk(lock);
                for (int i = 0; i < 8; ++i) {
                    mouse_packet m;
                    m.device = 1;
                    m.dx = (ms / 100) % 2 ? 2 : -2;
                    m.dy = 1 - i % 3;
                    if (i == 0 && ms % 250 == 0)
                        m.button_flags = mouse_flag::left_down;
                    if (i == 0 && ms % 250 == 120)
                        m.button_flags = mouse_flag::left_up;
                    queue.push_back({static_cast<std::uint32_t>(ms), m});
                }
            }
            done = true;
        });
        std::size_t deepest = 0;
        auto next_paint = std::chrono::steady_clock::now();
        while (!done || !queue.empty()) {
            std::deque<raw_packet> batch;
            {
                std::lock_guard lk(lock);
                batch.swap(queue);
            }
            deepest = std::max(deepest, batch.size());
            for (const raw_packet& p : batch)
                b.dlg.on_raw_input(p);
            if (std::chrono::steady_clock::now() >= next_paint) {
                const auto region = b.window.take_invalid();
                if (!region.empty())
                    b.dlg.on_paint(region);
                next_paint += std::chrono::milliseconds(8);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.counters["deepest_queue"] = static_cast<double>(deepest);
        state.counters["reports_per_8ms_frame"] = 64;
    }
}
BENCHMARK(ui_keeps_up_with_8000_hz)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
