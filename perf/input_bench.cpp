// The input path through the real window on a real X server (run it under Xvfb with
// scripts/with-xvfb.sh, as perf/CMakeLists.txt's target `input_bench_on_xvfb` does), through
// the program's own window run and wiring (record writer, listeners), the packets read from
// evemu recordings by the replay source:
//
//  1. 13 s of an 8000 Hz mouse, measured over 10 s: the UI thread's CPU per packet, "Report"
//     against the true rate, and how soon lamp L lights after the press is delivered;
//  2. the same with the delivery stalled for 100 ms every second: "Report" against the rate;
//  3. a 500 Hz mouse: the share of a core the whole program takes.
//
// Budgets: at most 2 us of UI-thread CPU per packet; "Report" within 0.5 % of 8000, stalls
// or not; the lamp within one frame (16.7 ms); under 10 % of a core at 500 Hz. It prints each
// figure with ok or OVER BUDGET and exits 1 when one is over.
#include "app/window_run.h"
#include "platform/linux/sdl_window.h"
#include "platform/recording/replay_source.h"
#include "res/resources.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace {

using steady = std::chrono::steady_clock;

double seconds_of(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
double cpu_seconds_of(pthread_t thread) {
    clockid_t id;
    timespec t{};
    if (pthread_getcpuclockid(thread, &id) == 0)
        clock_gettime(id, &t);
    return seconds_of(t);
}
double process_cpu_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Packets from a feeding function on a thread of their own, as an input source.
class fed_source final : public platform::input_source {
  public:
    using feed = std::function<void(const sink& post)>;
    explicit fed_source(feed f) : feed_(std::move(f)) {}
    bool start(sink deliver) override {
        thread_ = std::jthread([this, deliver] {
            feed_(deliver);
            done = true;
        });
        return true;
    }
    void stop() override {
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<std::string> problems() const override { return {}; }

    std::atomic<bool> done{false};

  private:
    feed feed_;
    std::jthread thread_;
};

// What one run showed. The rates and costs are those of the steady part of the run, between
// the sampling times: the start (fonts, layers, the first full paint) is not input handling.
struct figures {
    double wall_s = 0, ui_cpu_s = 0, process_cpu_s = 0;
    std::uint64_t packets = 0, warps = 0, queries = 0;
    std::size_t peak_queue = 0;
    int report_min = 0, report_max = 0;
    double lamp_latency_ms = -1;
};

// A program folder whose records go to a file of the benchmark's, not the user's.
std::string bench_folder() {
    const std::string dir = "/tmp/testap-input-bench/";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "testap.ini") << "[results]\nfile = " << dir << "results.db\n";
    std::filesystem::copy_file(TESTAP_TEST_DATA "/keyboard.ini", dir + "keyboard.ini",
                               std::filesystem::copy_options::overwrite_existing);
    return dir;
}

bool has_left_press(const std::vector<raw_packet>& batch) {
    return std::any_of(batch.begin(), batch.end(), [](const raw_packet& p) {
        const auto* m = std::get_if<mouse_packet>(&p.data);
        return m && (m->button_flags & mouse_flag::left_down);
    });
}

// One run of the program's own window run, wiring and record writer. `feed` posts the packets
// and returns when they are all posted; the sampler watches "Report" between `sample_from` and
// `sample_to` seconds, and lamp L from the moment a left press is delivered.
figures run_window(const platform::sdl_display& display, const fed_source::feed& feed,
                   double sample_from, double sample_to) {
    ui_mgr ui;
    key_table keys;
    std::string exe_dir;
    platform::sdl_window window(display, "Test AP", res::find_png(res::app_icon));
    fed_source source(feed);
    std::atomic<std::uint64_t> packets{0};
    const auto start = steady::now();
    window_run run{window, ui, keys, exe_dir, {}, "", {[&source] { source.stop(); }}, {}};
    const gfx::rect screen = display.primary_bounds();
    run.env.screen_w = screen.w;
    run.env.screen_h = screen.h;
    run.env.executable_path = bench_folder() + "testap";
    run.env.input = &source;
    std::atomic<double> press_delivered_at{-1};
    run.env.post = [&](std::vector<raw_packet>& batch) {
        packets += batch.size();
        if (has_left_press(batch) && press_delivered_at.load() < 0)
            press_delivered_at = std::chrono::duration<double>(steady::now() - start).count();
        window.post(batch);
    };
    // The lamp counts when a frame with it lit has been handed to the X server, not when the
    // widget changed. A small frame is not waited for; the server takes it in microseconds.
    std::atomic<double> lamp_shown_at{-1};
    window.on_frame_shown([&] {
        if (lamp_shown_at.load() >= 0 || press_delivered_at.load() < 0)
            return;
        if (const _UI_ITEM* lamp = ui.find_widget("bt l"); lamp && lamp->checked)
            lamp_shown_at = std::chrono::duration<double>(steady::now() - start).count();
    });

    figures f;
    f.report_min = 1 << 30;
    const pthread_t ui_thread = pthread_self();
    struct mark {
        double ui_cpu, process_cpu;
        std::uint64_t packets, warps, queries;
        steady::time_point at;
    };
    auto take_mark = [&] {
        return mark{cpu_seconds_of(ui_thread), process_cpu_seconds(),   packets.load(),
                    window.cursor_warps(),     window.cursor_queries(), steady::now()};
    };
    mark first{}, last{};
    std::jthread sampler;
    run_main_window(run, [&](run_control* control) {
        if (!control) {
            sampler = {}; // stops and joins it: the control goes away after this call
            return;
        }
        sampler = std::jthread([&, control](std::stop_token stop) {
            bool marked_first = false, marked_last = false;
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const double t = std::chrono::duration<double>(steady::now() - start).count();
                if (!marked_first && t >= sample_from) {
                    first = take_mark();
                    marked_first = true;
                }
                if (!marked_last && t >= sample_to) {
                    last = take_mark();
                    marked_last = true;
                }
                if (t >= sample_from && t <= sample_to) {
                    const int shown = std::atoi(ui.widget_text("Report").c_str());
                    f.report_min = std::min(f.report_min, shown);
                    f.report_max = std::max(f.report_max, shown);
                }
                if (source.done && marked_last && t > sample_to + 0.3) {
                    control->quit();
                    return;
                }
            }
        });
    });
    if (lamp_shown_at.load() >= 0)
        f.lamp_latency_ms = (lamp_shown_at.load() - press_delivered_at.load()) * 1000;
    f.wall_s = std::chrono::duration<double>(last.at - first.at).count();
    f.ui_cpu_s = last.ui_cpu - first.ui_cpu;
    f.process_cpu_s = last.process_cpu - first.process_cpu;
    f.packets = last.packets - first.packets;
    f.warps = last.warps - first.warps;
    f.queries = last.queries - first.queries;
    f.peak_queue = window.max_queue_depth();
    return f;
}

// An evemu recording: `rate` reports a second of small circles for `seconds`, the left button
// pressed at `press_at` seconds.
std::string write_recording(int rate, int seconds, double press_at) {
    const std::string path = "/tmp/testap-input-bench-" + std::to_string(rate) + ".events";
    std::ofstream out(path);
    const int reports = rate * seconds;
    const int press = static_cast<int>(press_at * rate);
    char line[96];
    for (int i = 0; i < reports; ++i) {
        const double t = 100.0 + static_cast<double>(i) / rate;
        std::snprintf(line, sizeof line, "E: %.6f 0002 0000 %d\nE: %.6f 0002 0001 %d\n", t,
                      (i / 200) % 2 ? 1 : -1, t, (i / 300) % 2 ? 1 : -1);
        out << line;
        if (i == press) {
            std::snprintf(line, sizeof line, "E: %.6f 0001 0110 1\n", t);
            out << line;
        }
        std::snprintf(line, sizeof line, "E: %.6f 0000 0000 0\n", t);
        out << line;
    }
    return path;
}

// The recording replayed in real time; with `stall_ms`, the delivery is held up for that long
// at the start of every second and what was read meanwhile is delivered at once.
auto replay_of(const std::string& path, int stall_ms = 0) {
    return [path, stall_ms](const platform::input_source::sink& post) {
        std::string error;
        auto source = platform::replay_source::open(path, 1, error);
        if (!source) {
            std::fprintf(stderr, "input_bench: %s\n", error.c_str());
            return;
        }
        const auto start = steady::now();
        std::vector<raw_packet> held;
        source->start([&](std::vector<raw_packet>& batch) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - start)
                    .count();
            if (stall_ms > 0 && ms % 1000 < stall_ms) {
                held.insert(held.end(), batch.begin(), batch.end());
                batch.clear();
                return;
            }
            if (!held.empty()) {
                post(held);
                held.clear();
            }
            post(batch);
        });
        while (!source->finished())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        source->stop();
        if (!held.empty())
            post(held);
    };
}

void print_8000_hz(const char* name, const figures& f) {
    const double per_packet_us = f.packets ? f.ui_cpu_s * 1e6 / f.packets : 0;
    std::printf("%-28s %8.0f packets/s  %6.2f us UI CPU/packet  %7.1f warps/s  %7.1f cursor "
                "queries/s  queue peak %zu\n",
                name, f.packets / f.wall_s, per_packet_us, f.warps / f.wall_s, f.queries / f.wall_s,
                f.peak_queue);
}

} // namespace

int main() {
    // As the program does before its display opens.
    platform::prepare_environment_for_sdl();
    std::string error;
    auto display = platform::sdl_display::open(error);
    if (!display) {
        std::fprintf(stderr, "input_bench: no display (%s); run it under scripts/with-xvfb.sh\n",
                     error.c_str());
        return 1;
    }
    int over = 0;
    // Each figure against its budget; the run fails when one is over.
    const auto verdict = [&over](bool within) {
        over += within ? 0 : 1;
        return within ? "ok" : "OVER BUDGET";
    };
    const auto within_half_percent = [](const figures& f, int hz) {
        return f.report_min >= hz * 0.995 && f.report_max <= hz * 1.005;
    };

    std::printf("== 13 s of an 8000 Hz mouse replayed, measured over 10 s, the left button "
                "pressed at 12 s\n");
    const std::string fast = write_recording(8000, 13, 12.0);
    const figures steady_run = run_window(*display, replay_of(fast), 2.0, 12.0);
    print_8000_hz("8000 Hz", steady_run);
    const double per_packet_us =
        steady_run.ui_cpu_s * 1e6 / std::max<std::uint64_t>(steady_run.packets, 1);
    std::printf("UI CPU per packet: %.2f us (budget 2 us): %s\n", per_packet_us,
                verdict(per_packet_us <= 2));
    std::printf("Report shown %d to %d for 8000 (budget within 0.5 %%: 7960 to 8040): %s\n",
                steady_run.report_min, steady_run.report_max,
                verdict(within_half_percent(steady_run, 8000)));
    std::printf("lamp L lit %.1f ms after the press was delivered (budget one frame, 16.7 ms): "
                "%s\n",
                steady_run.lamp_latency_ms,
                verdict(steady_run.lamp_latency_ms >= 0 && steady_run.lamp_latency_ms <= 16.7));

    std::printf("== the same, the delivery stalled for 100 ms every second\n");
    const figures stalled = run_window(*display, replay_of(fast, 100), 2.0, 12.0);
    std::printf("Report shown %d to %d for 8000 (budget within 0.5 %%: 7960 to 8040): %s\n",
                stalled.report_min, stalled.report_max,
                verdict(within_half_percent(stalled, 8000)));

    std::printf("== a 500 Hz mouse replayed for 5 s\n");
    const std::string slow = write_recording(500, 5, 0);
    const figures calm = run_window(*display, replay_of(slow), 1.5, 4.5);
    const double calm_percent = 100 * calm.process_cpu_s / calm.wall_s;
    std::printf("Report shown %d to %d for 500; the program used %.1f %% of a core (budget "
                "10 %%): %s\n",
                calm.report_min, calm.report_max, calm_percent, verdict(calm_percent <= 10));
    std::remove(fast.c_str());
    std::remove(slow.c_str());
    if (over > 0)
        std::printf("input_bench: %d figure(s) over budget\n", over);
    return over > 0 ? 1 : 0;
}
