// CQuorDlg: the main window's set-up, its message routing and the command dispatcher.
#pragma once

#include "app/backdrop.h"
#include "app/pages.h"
#include "app/station_config.h"
#include "app/status_box.h"
#include "app/window_pages.h"
#include "config/settings_files.h"
#include "features/input_tests.h"
#include "features/keyboard/keyboard_test.h"
#include "features/line/plan_file.h"
#include "features/line/station_log_page.h"
#include "features/line/test_plan.h"
#include "features/line/unit_tracker.h"
#include "features/line/unit_view.h"
#include "features/maker/device_pages.h"
#include "features/maker/device_questions.h"
#include "features/maker/maker_listener.h"
#include "features/maker/maker_notice.h"
#include "features/mouse/mouse_test.h"
#include "features/mouse/report_rate.h"
#include "features/timing/timing_analysis.h"
#include "features/timing/timing_page.h"
#include "platform/gfx.h"
#include "platform/input_source.h"
#include "platform/window_client.h"
#include "platform/window_host.h"
#include "results/record_writer.h"
#include "widgets/paint.h"
#include "widgets/relaxed.h"
#include "widgets/ui_mgr.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// The font table: index, family, pixel size.
extern const gfx::font_face font_table_faces[12];
// The lamps' counters: readable from arm's length on a large screen, where the lamps are wide
// enough for them; in the lamps' corners on a small one.
inline constexpr int font_lamp_counters = 11, font_lamp_counters_small = 1;

class CQuorDlg final : public platform::window_client {
    // First: the members below are built from these.
    ui_mgr& ui_;
    key_table& keys_;
    std::string& exe_dir_;

  public:
    struct environment {
        int screen_w = 1024, screen_h = 768;
        int language_id = 1033;
        std::string executable_path; // the folder of this is exe_dir
        // Tests drive the animation and report-rate passes themselves.
        bool start_threads = true;
        // The packets' source and the way they reach the UI thread; none in render tests.
        platform::input_source* input = nullptr;
        platform::input_source::sink post;
        std::function<void(const std::string& text)> message_box;
        std::function<std::uint32_t()> clock;
        // The device-access objects and the listener; absent in tests that need no devices.
        device_access* devices = nullptr;
        maker_listener* listener = nullptr;
        // What of the HID devices cannot be reached, one line each with the fix; empty when
        // all can.
        std::vector<std::string> hid_problems;
        std::string app_name = "testap";
        // The station's settings, read before the window is built, and where the settings
        // files are (none: in the program's folder).
        station_config station;
        settings_files settings;
        // The results side, built before the dialog: finished units are submitted to it and
        // its status shows in the window. Absent in tests that keep no records.
        results::record_writer* records = nullptr;
        // Where finished units go instead, for tests.
        std::function<void(unit_record)> record_unit;
        // The recording being replayed, which a unit's record names; empty for the bench.
        std::string recording_name;
        // Sounds the verdict of a unit that ended; none on a silent station and in tests.
        std::function<void(unit_outcome)> sound;
        // The unit's serial, the operator and the work order given, and the badges' prefixes.
        identity_settings identity;
        std::string program_version = "test";
        // Start-up phases, for the start-up benchmark; empty unless it is traced.
        std::function<void(const char* phase)> startup_phase;
    };

    // The key table and exe_dir live as long as the process; the dialog fills them.
    CQuorDlg(ui_mgr& ui, key_table& keys, std::string& exe_dir);
    ~CQuorDlg() override;

    // The window's set-up: language, fonts, widgets, threads, keyboard layout.
    void OnInitDialog(platform::window_host& window, const environment& env);
    // Stops the worker threads this dialog started; the window must outlive this call.
    void stop_threads();
    // The program quits: the unit in progress is recorded.
    void end_unit();
    // The operator closed the window (Quit, Alt+F4), not a signal or the session's end.
    bool closed_by_operator() const { return closed_by_operator_; }
    // Paints the verdict of the unit that just ended at once; false when there is none.
    bool show_final_verdict();
    ::unit_view& unit_view() { return *unit_view_; }
    const unit_tracker& unit() const { return *unit_; }

    // ---- message routing ----
    const gfx::surface& on_paint(std::span<const gfx::rect> region) override;
    // The totals' label follows at the end of a batch (on_input_batch_end) when it is due, else
    // at a tick.
    void on_raw_input(const raw_packet& packet) override;
    void on_input_batch_end() override;
    void on_timer() override;
    bool wants_timer() override;
    void on_close_request() override;
    void on_system_click(gfx::point at) override;
    void on_screen_changed(int width, int height) override;
    bool wants_hand_cursor() override { return ui_.hand_cursor_active != 0; }

    void dispatch_command(int kind, _UI_ITEM* widget, int command);

    // ---- state read by other parts and by tests ----
    relaxed<int> quit_requested;
    report_ring reports;
    lost_reports lost{ui_};
    timing_analysis timing;
    pointer_input pointer{ui_, [this](int e, _UI_ITEM* w, int c) { dispatch_command(e, w, c); }};
    // The bench's tests, made by OnInitDialog for the screen's size.
    mouse_test& mouse() { return *mouse_; }
    keyboard_test& keyboard() { return *keyboard_; }
    maker_notice& notice() { return *notice_; }
    input_tests& tests() { return *tests_; }
    const renderer& painter() const { return *renderer_; }
    const status_box& scanning_box() const { return *scanning_; }
    // Waits until the devices answered every question asked so far and shows what they said
    // (tests; the window shows it at its next tick).
    void finish_device_questions();
    const status_box& input_error_box() const { return *input_error_; }
    station_log_page& log_page() { return *log_page_; }
    const plan_file& test_plan_file() const { return *plan_file_; }
    const timing_view& timing_view_shown() const { return timing_page_->view(); }
    ::timing_page& timing_page() { return *timing_page_; }
    int screen_w() const { return screen_w_; }
    int screen_h() const { return screen_h_; }
    // One pass of the animation thread (every 20 ms while it has work): track reveal and notice
    // life. True while there is more to do.
    bool animation_pass();
    const gfx::font_table& fonts() const { return *fonts_; }

  private:
    void create_main_widgets();
    void create_lists_and_status();
    void create_tests();
    void open_input(const environment& env);
    void create_device_pages();
    void create_page_objects();
    void create_toolbar(bool with_keyboard);
    void lay_out_for_screen();
    void show_toolbar_page(const toolbar_button& button, bool pressed);
    void show_page(int page);
    void show_pairing(pairing result);
    void show_keyboard_view();
    void mark_startup(const char* phase);
    void report_plan_problem();
    void show_keyboard_for_unit();
    void quit_from_bench();
    void create_unit_tracking(const environment& env);
    // Where the settings file `name` is read from: as `settings` finds it, or in the program's
    // folder where no folders are given (tests, the input benchmark).
    std::string settings_file(const settings_files& settings, const std::string& name) const;
    void on_unit_finished(unit_record r);
    void show_hid_problems(const std::vector<std::string>& problems);
    void on_device_change(const device_arrival& change);
    void on_device_arrival(const std::string& path);
    // Shows the scanning notice and paints it before the UI thread blocks on devices.
    // Reads a list's rows on the devices' thread and shows them when they come.
    void read_list(const std::string& list_name, bool keep_selection);
    std::string credit_text() const;

    platform::window_host* window_ = nullptr;
    int screen_w_ = 0, screen_h_ = 0;
    std::string credit_name_; // the credit label's name, which is its text
    int keyboard_file_y_ = 0; // where keyboard.ini puts the picture, before it is fitted
    maker_listener* listener_ = nullptr;
    std::unique_ptr<device_pages> pages_;
    // After the pages it asks for: it stops first.
    std::unique_ptr<device_questions> questions_;
    std::unique_ptr<gfx::font_table> fonts_;
    std::unique_ptr<mouse_test> mouse_;
    std::unique_ptr<keyboard_test> keyboard_;
    std::unique_ptr<maker_notice> notice_;
    std::unique_ptr<input_tests> tests_;
    std::unique_ptr<backdrop> backdrop_;
    std::unique_ptr<::timing_page> timing_page_;
    // Each page's own object, by page; the main page and the mode list have none.
    std::map<int, std::unique_ptr<window_page>> page_objects_;
    window_page* shown_page() const;
    std::unique_ptr<station_log_page> log_page_;
    std::string station_name_;
    std::unique_ptr<status_box> scanning_, input_error_;
    std::unique_ptr<plan_file> plan_file_;
    std::string reported_plan_error_;
    // The action that ends the program, when it was the unit's own (a click on Quit, Alt+F4):
    // it is taken back from the unit.
    std::optional<unit_check::ending> ending_;
    bool closed_by_operator_ = false;
    // A recording plays and no device is read: the display server's own pointer and keyboard
    // are the bench's way to Quit and Alt+F4.
    bool replaying_ = false;
    std::uint64_t keyboard_shown_for_ = 0; // the unit whose keyboard picture was shown
    std::function<void(unit_outcome)> sound_;
    std::function<void(unit_record)> record_unit_;
    results::record_writer* records_ = nullptr;
    std::unique_ptr<unit_tracker> unit_;
    std::unique_ptr<::unit_view> unit_view_;
    std::function<std::uint32_t()> clock_;
    pass_timer animation_timer_, reports_timer_;
    // Ticks the timer keeps running after the last packet: movement waits for the tick.
    static constexpr int input_keeps_timer = 125;
    // The ticks after the last input also show the totals it left waiting.
    static_assert(readout_ticks < input_keeps_timer);
    int input_ticks_ = 0;                                  // UI thread only
    std::function<void(const char* phase)> startup_phase_; // until the first frame
    bool list_refresh_pending_ = false;                    // UI thread only
    std::unique_ptr<renderer> renderer_;
    // Last: the threads stop before anything they use goes away.
    std::jthread animation_;
    std::jthread report_rate_;
};
