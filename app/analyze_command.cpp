#include "app/analyze_command.h"

#include "app/quor_dlg.h"
#include "config/ini_file.h"
#include "features/keyboard/keyboard_layout.h"
#include "features/timing/timing_page.h"
#include "features/timing/timing_report.h"
#include "platform/recording/replay_source.h"

#include <algorithm>
#include <cstdio>

namespace {

bool write_plot(const timing_analysis& a, const std::string& path) {
    gfx::surface image(1400, 700);
    gfx::canvas g(image);
    g.fill_rect({0, 0, image.width(), image.height()}, 0xFF000000);
    const gfx::font_table fonts(font_table_faces);
    draw_timing_view(g, {0, 0, image.width(), image.height()}, a, fonts, false,
                     timing_figures_text(a, false));
    return image.write_png(path);
}

} // namespace

int run_analyze(const analyze_options& o) {
    const std::string settings = o.exe_dir + "testap.ini";
    std::vector<std::string> problems;
    timing_analysis analysis(
        switch_settings_from(load_settings(settings, problems), settings, problems));
    for (const std::string& p : problems)
        std::fprintf(stderr, "testap: %s\n", p.c_str());
    const auto take = [&](std::vector<raw_packet>& packets) {
        for (const raw_packet& p : packets)
            analysis.on_packet(p);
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
    key_table keys;
    const bool named = load_keyboard_layout(o.exe_dir + "keyboard.ini", keys);
    const std::string report = o.json ? timing_json(analysis, named ? &keys : nullptr) + "\n"
                                      : timing_text(analysis, named ? &keys : nullptr);
    std::fputs(report.c_str(), stdout);
    if (o.plot_png && !write_plot(analysis, *o.plot_png)) {
        std::fprintf(stderr, "testap: cannot write the plot to %s\n", o.plot_png->c_str());
        return analyze_bad_input;
    }
    return analysis.any_fault() ? analyze_faults : analyze_no_fault;
}
