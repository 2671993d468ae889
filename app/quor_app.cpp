/*
 * Carries the process from its command line to its exit code. InitInstance answers the runs that
 * need no window and hands the others to run_window. That builds the device objects, opens the
 * input and the window, fills the dialog's environment and stays in run_main_window until the run
 * ends. Packets from the input source and from the vendor reader meet in the window's queue
 * through env.post.
 */
#include "app/quor_app.h"

#include "app/startup_trace.h"
#include "app/version.h"
#include "features/maker/device_pages.h"
#include "features/maker/maker_listener.h"
#include "hid/ezb.h"
#include "hid/gm_rx_lib.h"
#include "hid/gmlib.h"
#include "platform/recording/replay_source.h"
#include "platform/system.h"
#include "platform/utf8_path.h"

#include <cstdio>
#include <thread>

int CQuorApp::InitInstance(int argc, char** argv, startup_system& system) {
    startup_trace::from_environment().mark("libraries loaded");
    command_line line;
    // A set optional ends the run even when it holds 0, so a mode that succeeded without a window
    // does not go on to open one.
    if (const auto done =
            parse_command_line(argc, argv, line, system.system_note(), program_version))
        return *done;
    if (const auto done = run_without_window(
            line, [&system] { return system.list_devices(); }, system.node_reader()))
        return *done;
    // Has to precede run_window, which starts threads, the font loader among them.
    system.before_threads();
    return run_window(line.run, system);
}

namespace {

// The recording's own input, checked before anything is shown; else the machine's devices.
std::unique_ptr<platform::input_source> open_input(const run_options& options,
                                                   startup_system& system, std::string& error) {
    if (!options.replay_path)
        return system.live_input();
    return platform::replay_source::open(*options.replay_path, options.replay_speed, error);
}

} // namespace

int CQuorApp::run_window(const run_options& options, startup_system& system) {
    const startup_trace trace = startup_trace::from_environment();
    // The process-lifetime objects, in their order; they are destroyed in reverse.
    ui_mgr ui;
    hid::bus& bus = system.hid_bus();
    maker_listener listener(ui, bus);
    hid::system_timing timing;
    gmlib wired_mice(bus, timing); // each device-access object scans once
    gm_rx_lib receivers(bus, timing);
    ezb report_devices(bus, timing);
    device_access access{wired_mice, receivers, report_devices};
    key_table keys;
    std::string exe_dir;
    trace.mark("HID devices scanned");

    // Fonts are prepared while the input and the window open. The early returns before the
    // explicit join are covered by the jthread's destructor, which joins.
    std::jthread fonts_ahead([] { gfx::prepare_fonts(); });
    std::string error;
    std::unique_ptr<platform::input_source> input = open_input(options, system, error);
    if (!input) {
        std::fprintf(stderr, "testap: %s\n", error.c_str());
        return 1;
    }
    // A replay takes no device's reports and needs no claim.
    std::unique_ptr<platform::display_claim> claim;
    // The replay test comes first, so a replay leaves the claim null and goes on, while a live run
    // with a null claim ends here.
    if (!options.replay_path && !(claim = claim_display_for_devices(
                                      [&system](const std::string& text) { system.say(text); })))
        return 1;
    const std::unique_ptr<platform::event_window> window = system.open_window(error);
    // Joined before the window is checked, so no font work is still running when the main window
    // is set up.
    fonts_ahead.join();
    if (!window) {
        system.say(error);
        return 1;
    }
    trace.mark("window");
    if (trace.on())
        window->on_first_frame([&trace] { trace.mark("first frame shown"); });

    const gfx::rect screen = system.primary_screen();
    window_run run{*window, ui, keys, exe_dir, {}, options.results_server, {}, {}};
    run.identity = options.identity;
    CQuorDlg::environment& env = run.env;
    env.screen_w = screen.w;
    env.screen_h = screen.h;
    env.language_id = language_of(options);
    env.settings = program_settings(options);
    env.executable_path = platform::executable_path();
    env.input = input.get();
    env.post = [w = window.get()](std::vector<raw_packet>& packets) { w->post(packets); };
    env.message_box = [&system](const std::string& text) { system.say(text); };
    env.devices = &access;
    env.hid_problems = system.hid_problems();
    env.listener = &listener;
    env.startup_phase = trace.marker();
    // Only the file name is kept: a replay of "runs/a.rec" is recorded as "a.rec".
    if (options.replay_path)
        env.recording_name =
            platform::utf8_of_path(platform::utf8_path(*options.replay_path).filename());
    run.open_sound = [&system](std::string& why) { return system.open_sound(why); };
    // Vendor reports and interfaces plugged in later reach the window through the same queue
    // as the mice and keyboards.
    std::unique_ptr<platform::hid_listener> vendor_reports =
        system.read_vendor_reports(env.post, env.hid_problems);
    listener.connect(
        [&vendor_reports](int page, int usage) { return vendor_reports->listen(page, usage); });
    // env.post holds a raw window pointer, and input, declared before the window, is destroyed
    // after it. The run is therefore given the means to stop both sources while the window still
    // exists.
    run.stop_sources = {[&input] { input->stop(); }, [&vendor_reports] { vendor_reports->stop(); }};
    const int code =
        run_main_window(run, [&system](run_control* control) { system.follow_run(control); });
    // The listener outlives this run; the reader it registered with does not.
    listener.connect(nullptr);
    return code;
}
