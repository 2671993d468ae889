// testap.exe: the bench test on Windows. The same window and tests as on Linux, over the
// Windows backend: a Win32 window, GDI+ drawing, Raw Input, HID through SetupAPI.
#include "app/command_line.h"
#include "app/list_devices.h"
#include "app/version.h"
#include "app/window_run.h"
#include "features/maker/device_pages.h"
#include "features/maker/vendor_listener.h"
#include "hid/ezb.h"
#include "hid/gm_rx_lib.h"
#include "hid/gmlib.h"
#include "platform/recording/replay_source.h"
#include "platform/system.h"
#include "platform/windows/hid_arrivals.h"
#include "platform/windows/raw_input_source.h"
#include "platform/windows/utf16.h"
#include "platform/windows/wave_tone.h"
#include "platform/windows/win32_window.h"
#include "platform/windows/win_hid_bus.h"
#include "platform/windows/win_hid_listener.h"
#include "res/resources.h"
#include "widgets/ui_mgr.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char system_note[] =
    "The mice and keyboards are read through Raw Input, also while another window has the "
    "focus; the maker's devices through the HID class driver. --results needs libpq.dll.";

int list_devices() {
    platform::win_hid_bus bus;
    const hid::enumeration listed = bus.enumerate();
    if (!listed.ok()) {
        std::fprintf(stderr, "testap: %s\n", listed.error.c_str());
        return 1;
    }
    return print_device_lines(bus, listed.interfaces.size());
}

// Runs the window until it is closed; the objects the window works with outlive it.
int run_window(ui_mgr& ui, key_table& keys, std::string& exe_dir, device_access& access,
               vendor_listener& listener, hid::bus& bus, const run_options& options) {
    // A recording is checked before anything is shown.
    std::unique_ptr<platform::input_source> replay;
    if (options.replay_path) {
        std::string error;
        replay = platform::replay_source::open(*options.replay_path, options.replay_speed, error);
        if (!replay) {
            std::fprintf(stderr, "testap: %s\n", error.c_str());
            return 1;
        }
    }
    std::unique_ptr<platform::display_claim> claim;
    if (!replay && !(claim = claim_display_for_devices([](const std::string& text) {
                         platform::show_message_box("testap", text);
                     })))
        return 1;
    std::thread fonts_ahead([] { gfx::prepare_fonts(); });
    platform::win32_window window("Test AP", res::find_png(res::app_icon));
    fonts_ahead.join();
    if (!window.ok()) {
        platform::show_message_box("testap", "cannot create the window: " + window.error());
        return 1;
    }
    platform::raw_input_source devices;
    platform::input_source& input = replay ? *replay : devices;
    const gfx::rect screen = platform::primary_screen();
    window_run run{window, ui, keys, exe_dir, {}, options.results_server, {}, {}};
    run.identity = options.identity;
    CQuorDlg::environment& env = run.env;
    env.screen_w = screen.w;
    env.screen_h = screen.h;
    env.language_id = language_of(options);
    env.settings = program_settings(options);
    env.executable_path = platform::executable_path();
    env.input = &input;
    env.post = [&window](std::vector<raw_packet>& packets) { window.post(packets); };
    env.message_box = [](const std::string& text) { platform::show_message_box("testap", text); };
    env.devices = &access;
    env.listener = &listener;
    if (options.replay_path)
        env.recording_name =
            options.replay_path->substr(options.replay_path->find_last_of("/\\") + 1);
    run.open_sound = [](std::string& why) -> std::unique_ptr<platform::tone_output> {
        return platform::wave_tone::open(why);
    };
    // Vendor reports and interfaces plugged in later reach the window through the same queue
    // as the mice and keyboards; an arrival may bring an interface that is listened to.
    platform::win_hid_listener vendor_reports(bus);
    listener.connect(
        [&vendor_reports](int page, int usage) { return vendor_reports.listen(page, usage); });
    vendor_reports.start(env.post);
    platform::hid_arrivals arrivals(window, [&](std::vector<raw_packet>& packets) {
        window.post(packets);
        vendor_reports.refresh();
    });
    if (!arrivals.problem().empty())
        env.hid_problems.push_back(arrivals.problem());
    run.stop_sources = {[&input] { input.stop(); }, [&vendor_reports] { vendor_reports.stop(); }};
    // The unit in progress is a result too, also when the session ends under the program.
    const int code = run_main_window(run, [&window](run_control* control) {
        if (control)
            window.on_session_end([control] { control->finish_now(); });
        else
            window.on_session_end(nullptr);
    });
    // The listener outlives this run; the reader it registered with does not.
    listener.connect(nullptr);
    return code;
}

} // namespace

int main(int, char**) {
    platform::use_parent_console();
    std::vector<std::string> arguments = platform::utf8_arguments();
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    command_line line;
    if (const auto done = parse_command_line(static_cast<int>(arguments.size()), argv.data(), line,
                                             system_note, program_version))
        return *done;
    if (const auto done = run_without_window(line, list_devices, nullptr))
        return *done;

    // The process-lifetime objects, in their order; they are destroyed in reverse.
    ui_mgr ui;
    platform::win_hid_bus hid_bus;
    vendor_listener listener(ui, hid_bus);
    hid::system_timing timing;
    gmlib wired_mice(hid_bus, timing); // each device-access object scans once
    gm_rx_lib receivers(hid_bus, timing);
    ezb report_devices(hid_bus, timing);
    key_table keys;
    std::string exe_dir;
    device_access access{wired_mice, receivers, report_devices};
    return run_window(ui, keys, exe_dir, access, listener, hid_bus, line.run);
}
