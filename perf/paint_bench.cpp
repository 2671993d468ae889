// The cost of painting at 1920 x 1080: a full paint, and the typical update of a mouse report
// (what the "xy" label asks to repaint and one new track segment), the timing page and the log
// page. Budgets: 8 ms and 0.5 ms; 2 ms for the timing page; the log page within the main page's
// budget.
#include "bench_window.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

void full_paint(benchmark::State& state) {
    bench_window bw;
    const gfx::rect all{0, 0, 1920, 1080};
    for (auto _ : state)
        benchmark::DoNotOptimize(&bw.dlg.on_paint(std::span(&all, 1)));
    state.counters["budget_ms"] = 8;
}
BENCHMARK(full_paint)->Unit(benchmark::kMillisecond);

void report_update(benchmark::State& state) {
    bench_window bw;
    int x = 300, i = 0;
    bw.dlg.mouse().track.append({x, 500});
    for (auto _ : state) {
        x = 300 + (++i % 1200);
        bw.dlg.mouse().track.append({x, 500 + (i % 7)});
        bw.dlg.mouse().counters.move_total_x = i;
        bw.ui.set_widget_text("xy", counter_text(bw.dlg.mouse().counters));
        // What the label asked to repaint, and the track's new end.
        std::vector<gfx::rect> region = bw.window.take_invalid();
        region.push_back({x - 6, 494, 12, 18});
        benchmark::DoNotOptimize(&bw.dlg.on_paint(region));
        if (i % 4096 == 0) {
            std::lock_guard lk(bw.dlg.mouse().track.lock);
            bw.dlg.mouse().track.points.clear();
            bw.dlg.mouse().track.drawn = 0;
        }
    }
    state.counters["budget_ms"] = 0.5;
}
BENCHMARK(report_update)->Unit(benchmark::kMicrosecond);

// Fills the ring: 16 s of an 8000 Hz mouse with jitter.
void fill_ring(timing_analysis& a) {
    mouse_packet m;
    m.device = 1;
    m.dx = 1;
    std::uint64_t t = 1'000'000;
    for (std::size_t i = 0; i < timing_analysis::ring_capacity + 1; ++i)
        a.on_packet({0, m, t += 100 + (i * 7919) % 50});
}

// The timing page at 1920 x 1080 with a full ring. Budget: 2 ms.
void timing_page_redraw(benchmark::State& state) {
    bench_window bw;
    fill_ring(bw.dlg.timing);
    bw.ui.set_current_page(timing_page::page);
    const gfx::rect area{10, 160, 1900, 830};
    for (auto _ : state)
        benchmark::DoNotOptimize(&bw.dlg.on_paint(std::span(&area, 1)));
    state.counters["budget_ms"] = 2;
}
BENCHMARK(timing_page_redraw)->Unit(benchmark::kMillisecond);

// The same zoomed in to a quarter and panned back, in the counts view (two colours of dots).
// Budget: 2 ms.
void timing_page_zoomed(benchmark::State& state) {
    bench_window bw;
    fill_ring(bw.dlg.timing);
    bw.ui.set_current_page(timing_page::page);
    key_packet k;
    k.device = 9;
    for (const int vkey : {0x26, 0x26, 0x25, int{'V'}}) { // zoom, zoom, pan, view
        k.vkey = static_cast<std::uint16_t>(vkey);
        bw.dlg.on_raw_input({0, k, 0});
    }
    const gfx::rect area{10, 160, 1900, 830};
    for (auto _ : state)
        benchmark::DoNotOptimize(&bw.dlg.on_paint(std::span(&area, 1)));
    state.counters["budget_ms"] = 2;
}
BENCHMARK(timing_page_zoomed)->Unit(benchmark::kMillisecond);

// The log page with a full day (20 units listed, a shift of hours) painted whole, as when it is
// opened. Budget: that of the main page's full paint.
void log_page_full_paint(benchmark::State& state) {
    bench_window bw;
    std::vector<unit_record> today;
    for (int n = 0; n < 400; ++n) {
        unit_record r;
        r.started_ms = 1'765'000'000'000 + std::int64_t{n} * 60'000;
        r.unit_serial = "SN" + std::to_string(100000 + n);
        r.name = "bench mouse";
        r.outcome = n % 9 ? unit_outcome::pass : unit_outcome::fail;
        r.reasons = r.passed() ? "" : "left button chatter \u00d73, 2 ms; missing: wheel down";
        today.push_back(r);
    }
    bw.dlg.log_page().set_day(summarize_day(today));
    bw.ui.set_current_page(station_log_page::page);
    const gfx::rect all{0, 0, 1920, 1080};
    for (auto _ : state)
        benchmark::DoNotOptimize(&bw.dlg.on_paint(std::span(&all, 1)));
    state.counters["budget_ms"] = 8;
}
BENCHMARK(log_page_full_paint)->Unit(benchmark::kMillisecond);

// The figures of a full ring (a selection for median and percentiles), made again when the
// data changed, at most four times a second while the page is shown.
void timing_figures(benchmark::State& state) {
    timing_analysis a;
    fill_ring(a);
    for (auto _ : state)
        benchmark::DoNotOptimize(figures_of(a, texts::english()));
}
BENCHMARK(timing_figures)->Unit(benchmark::kMillisecond);

// Prints each benchmark with a budget as ok or OVER BUDGET after its line, and counts those
// over, so that the run can fail.
class budget_reporter : public benchmark::ConsoleReporter {
  public:
    budget_reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const auto budget = r.counters.find("budget_ms");
            if (budget == r.counters.end() || r.run_type != Run::RT_Iteration)
                continue;
            if (r.error_occurred) {
                ++over;
                std::printf("  %s: failed (%s)\n", r.benchmark_name().c_str(),
                            r.error_message.c_str());
                continue;
            }
            const double ms = r.GetAdjustedRealTime() * ms_per_unit(r.time_unit);
            const bool within = ms <= budget->second.value;
            over += within ? 0 : 1;
            std::printf("  %s: %.3f ms (budget %.3g ms): %s\n", r.benchmark_name().c_str(), ms,
                        budget->second.value, within ? "ok" : "OVER BUDGET");
        }
    }
    int over = 0;

  private:
    static double ms_per_unit(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1e-6;
        case benchmark::kMicrosecond:
            return 1e-3;
        case benchmark::kMillisecond:
            return 1;
        default:
            return 1e3;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    budget_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.over > 0)
        std::printf("paint_bench: %d figure(s) over budget\n", reporter.over);
    return reporter.over > 0 ? 1 : 0;
}
