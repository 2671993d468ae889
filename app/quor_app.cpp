#include "app/quor_app.h"
#include "platform/utf8_path.h"

#include "app/startup_trace.h"
#include "app/window_run.h"
#include "platform/linux/evdev_source.h"
#include "platform/linux/hidraw_listener.h"
#include "platform/linux/sdl_tone.h"
#include "platform/linux/sdl_window.h"
#include "platform/recording/replay_source.h"
#include "platform/system.h"
#include "res/resources.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {
std::unique_ptr<platform::input_source> open_input(const run_options& opts, std::string& error) {
    if (!opts.replay_path)
        return std::make_unique<platform::evdev_source>();
    return platform::replay_source::open(*opts.replay_path, opts.replay_speed, error);
}

} // namespace

int CQuorApp::InitInstance(ui_mgr& ui, key_table& keys, std::string& exe_dir,
                           const run_options& opts, process_devices devices,
                           platform::quit_signals& signals) {
    const startup_trace trace = startup_trace::from_environment();
    trace.mark("HID devices scanned");
    std::jthread fonts_ahead([] { gfx::prepare_fonts(); });
    std::string error;
    auto input = open_input(opts, error);
    if (!input) {
        std::fprintf(stderr, "testap: %s\n", error.c_str());
        return 1;
    }
    auto display = platform::sdl_display::open(error);
    if (!display) {
        std::fprintf(stderr,
                     "testap: cannot open a display (%s).\n"
                     "testap: run it on a graphical desktop, or set DISPLAY, or start it with "
                     "xvfb-run.\n",
                     error.c_str());
        return 1;
    }
    trace.mark("display");
    std::unique_ptr<platform::display_claim> claim;
    if (!opts.replay_path && !(claim = claim_display_for_devices([](const std::string& text) {
                                   platform::show_message_box("testap", text);
                               })))
        return 1;
    platform::sdl_window window(*display, "Test AP", res::find_png(res::app_icon));
    if (!window.ok()) {
        std::fprintf(stderr, "testap: cannot create the window (%s).\n", window.error().c_str());
        return 1;
    }
    trace.mark("window");
    if (trace.on())
        window.on_first_frame([&trace] { trace.mark("first frame shown"); });
    const gfx::rect screen = display->primary_bounds();
    window_run run{window, ui, keys, exe_dir, {}, opts.results_server, {}, {}};
    run.identity = opts.identity;
    CQuorDlg::environment& env = run.env;
    env.screen_w = screen.w;
    env.screen_h = screen.h;
    env.language_id = language_of(opts);
    env.settings = program_settings(opts);
    env.executable_path = platform::executable_path();
    env.input = input.get();
    env.post = [&window](std::vector<raw_packet>& packets) { window.post(packets); };
    env.message_box = [](const std::string& text) { platform::show_message_box("testap", text); };
    env.devices = &devices.access;
    env.hid_problems = devices.bus.check_access().problems;
    env.listener = &devices.listener;
    env.startup_phase = trace.marker();
    if (opts.replay_path)
        env.recording_name =
            platform::utf8_of_path(platform::utf8_path(*opts.replay_path).filename());
    run.open_sound = [](std::string& why) -> std::unique_ptr<platform::tone_output> {
        return platform::sdl_tone::open(why);
    };
    // Vendor reports and arrivals come from the hidraw nodes, through the same queue.
    platform::hidraw_listener vendor_reports(devices.bus);
    devices.listener.connect(
        [&vendor_reports](int page, int usage) { return vendor_reports.listen(page, usage); });
    vendor_reports.start(env.post);
    run.stop_sources = {[&input] { input->stop(); }, [&vendor_reports] { vendor_reports.stop(); }};
    const int code = run_main_window(run, [&signals](run_control* control) {
        if (control)
            signals.start([control] { control->quit(); });
        else
            signals.stop();
    });
    // The listener outlives this run; the reader it registered with does not.
    devices.listener.connect(nullptr);
    return code;
}
