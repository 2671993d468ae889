/*
 * Feeds the packets of a recording or a live input node to the timing analysis and, when asked, to
 * a CSV writer, then prints a report and may write a plot. run_analyze drives it all: both sources
 * hand over their packets in batches through one callback, so they share the same path. The
 * analysis must be finished before anything is reported or drawn from it. The report goes to
 * standard output and messages go to standard error. A failure at any stage gives the bad-input
 * code, even when the report has already been printed.
 */
#include "app/analyze_command.h"
#include "platform/output_file.h"
#include "platform/utf8_path.h"

#include "app/quor_dlg.h"
#include "app/results_command.h"
#include "common/strings.h"
#include "config/ini_file.h"
#include "features/keyboard/keyboard_layout.h"
#include "features/timing/analysis_output.h"
#include "features/timing/timing_page.h"
#include "platform/recording/replay_source.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>

namespace {

constexpr int plot_w = 1600, plot_h = 800;

// The whole ring in the chosen view, at 1080-line text size, titled with the recording's name.
void draw_plot(gfx::canvas& g, const timing_analysis& a, timing_view::kind shown,
               const std::string& source) {
    g.fill_rect({0, 0, plot_w, plot_h}, 0xFF000000);
    const auto fonts = timing_fonts(1080);
    const auto [first, newest] = a.ring_bounds();
    timing_view view;
    view.shown = shown;
    // The two bounds can be equal, which would make the span zero; the floor of 1 microsecond
    // keeps it positive.
    view.span_us = std::max(1.0, static_cast<double>(newest - first));
    // Cuts at the last separator of either kind: "runs/a.txt" and "runs\a.txt" both give "a.txt",
    // and a name without one is used whole.
    const auto slash = source.find_last_of("/\\");
    draw_timing_view(g, {0, 0, plot_w, plot_h}, a, *fonts, texts::english(),
                     figures_of(a, texts::english()), view,
                     slash == std::string::npos ? source : source.substr(slash + 1));
}

// Lower-cased first, so OUT.SVG counts too. A path of "-" has no such ending and therefore gets a
// PNG.
bool is_svg_path(const std::string& path) {
    return ascii_lower(path).ends_with(".svg");
}

// As SVG for a path ending in .svg (lines and text stay sharp at any zoom), else as PNG.
bool write_plot(const timing_analysis& a, const std::string& path, timing_view::kind shown,
                const std::string& source, std::string& error) {
    std::string bytes;
    if (is_svg_path(path)) {
        gfx::svg_drawing drawing(plot_w, plot_h);
        if (auto g = drawing.begin())
            draw_plot(*g, a, shown, source);
        if (!drawing.finish(bytes, error))
            return false;
    } else {
        gfx::surface image(plot_w, plot_h);
        {
            // The canvas lives only in this scope, so it is gone before png() reads the surface it
            // drew on.
            gfx::canvas g(image);
            draw_plot(g, a, shown, source);
        }
        if (!image.png(bytes)) {
            error = "cannot make the plot's PNG";
            return false;
        }
    }
    // Opened only once all the bytes exist, so a drawing that fails never touches the output path.
    const auto file = platform::output_file::open(path, error);
    return file && file->write(bytes) && file->finish(error);
}

// One line per mouse report as the analysis reads them, into the output the one checked way.
class interval_csv {
  public:
    // A failed open leaves file_ null and its reason in error_. Every later call then does
    // nothing, and finish hands the reason over.
    explicit interval_csv(const std::string& path) {
        file_ = platform::output_file::open(path, error_);
        put_line("time_us,interval_us,dx,dy,buttons,wheel\n");
    }
    void on_packet(const raw_packet& p) {
        const auto* m = std::get_if<mouse_packet>(&p.data);
        // Skipped packets leave last_us_ alone, so the next interval spans them.
        if (!m || m->device == 0 || p.time_us == 0 || !file_)
            return;
        // The times are unsigned, so a step backwards would wrap to a huge number; it counts as 0
        // instead. Times of 1000, 2000, 1500 and 2500 give intervals of 0, 1000, 0 and 1000.
        const std::uint64_t interval = last_us_ && p.time_us >= last_us_ ? p.time_us - last_us_ : 0;
        last_us_ = p.time_us;
        // Millions of lines: numbers by to_chars, not a format parsed per line.
        char line[128];
        // Even six 64-bit numbers of 20 characters each, with their six separators, come to 126
        // bytes and fit the line.
        char* at = line;
        const auto put = [&](auto value, char after) {
            at = std::to_chars(at, line + sizeof line - 1, value).ptr; // room for `after`
            *at++ = after;
        };
        put(p.time_us, ',');
        put(interval, ',');
        put(m->dx, ',');
        put(m->dy, ',');
        put(unsigned{m->button_flags}, ',');
        put(m->wheel_data, '\n');
        put_line(std::string_view(line, static_cast<std::size_t>(at - line)));
    }
    // False with the reason when the file could not be written whole.
    bool finish(std::string& error) {
        // Writes the tail that never reached the 64 KiB mark. After a failed write, file_->finish
        // is not called, so a partial file is not completed.
        if (file_ && !pending_.empty() && !file_->write(pending_))
            failed_ = true;
        if (file_ && !failed_ && !file_->finish(error_))
            failed_ = true;
        if (file_ && failed_ && error_.empty())
            error_ = "cannot write the intervals";
        file_.reset(); // an unfinished file's temporary goes
        error = error_;
        return error_.empty();
    }

  private:
    void put_line(std::string_view text) {
        if (!file_ || failed_)
            return;
        pending_ += text;
        if (pending_.size() >= 64 * 1024) {
            failed_ = !file_->write(pending_);
            pending_.clear();
        }
    }

    std::unique_ptr<platform::output_file> file_;
    std::string error_, pending_;
    bool failed_ = false;
    // Zero means no line yet, which is unambiguous because packets with a time of 0 are skipped.
    std::uint64_t last_us_ = 0;
};

} // namespace

int run_analyze(const analyze_options& o) {
    const std::string settings = o.settings.find("testap.ini");
    std::vector<std::string> problems;
    timing_analysis analysis(
        switch_settings_from(load_settings(settings, problems), settings, problems));
    for (const std::string& p : problems)
        std::fprintf(stderr, "testap: %s\n", p.c_str());
    std::optional<interval_csv> intervals;
    if (o.intervals_csv)
        intervals.emplace(*o.intervals_csv);
    const auto take = [&](std::vector<raw_packet>& packets) {
        for (const raw_packet& p : packets) {
            analysis.on_packet(p);
            if (intervals)
                intervals->on_packet(p);
        }
        // Emptied here so that the reader can fill the same vector again.
        packets.clear();
    };
    std::string error;
    if (o.source.starts_with("/dev/input/")) {
        if (!o.read_live_node) {
            std::fprintf(stderr, "testap: %s: live input nodes are read on Linux only\n",
                         o.source.c_str());
            return analyze_bad_input;
        }
        const bool ok = o.read_live_node(
            o.source, o.seconds, take,
            [&](double read_s) {
                std::fprintf(stderr, "\rtestap: recording %s: %.0f of %.0f s", o.source.c_str(),
                             read_s, o.seconds);
            },
            error);
        // Ends the progress line, which "\r" keeps rewriting in place, so that the next message
        // starts on its own line.
        std::fprintf(stderr, "\n");
        if (!ok) {
            std::fprintf(stderr, "testap: %s\n", error.c_str());
            return analyze_bad_input;
        }
    } else {
        int damaged = 0;
        if (!platform::read_recording(o.source, take, damaged, error)) {
            std::fprintf(stderr, "testap: %s\n", error.c_str());
            return analyze_bad_input;
        }
        if (damaged > 0)
            std::fprintf(stderr, "testap: %s: %d damaged line(s) passed over\n", o.source.c_str(),
                         damaged);
    }
    analysis.finish();
    // The CSV is completed before the report is printed, so a failure here leaves standard output
    // without a report.
    if (intervals && !intervals->finish(error)) {
        std::fprintf(stderr, "testap: %s\n", error.c_str());
        return analyze_bad_input;
    }
    key_table keys;
    const bool named = load_keyboard_layout(o.settings.find("keyboard.ini"), keys);
    // Without a loaded layout the reports get a null table.
    const key_table* names = named ? &keys : nullptr;
    const std::string report = o.json ? timing_json(analysis, names, o.travel_mm) + "\n"
                                      : timing_text(analysis, names, o.travel_mm);
    std::fputs(report.c_str(), stdout);
    if (o.plot_path && !write_plot(analysis, *o.plot_path, o.plot_view, o.source, error)) {
        std::fprintf(stderr, "testap: %s\n", error.c_str());
        return analyze_bad_input;
    }
    return analysis.any_fault() ? analyze_faults : analyze_no_fault;
}
