// The main window's set-up: the font table, the tests and overlays, OnInitDialog, the widgets
// and the toolbar, the plan file and the unit tracker, the input opened.
#include "app/quor_dlg.h"

#include "app/mode_list.h"
#include "features/keyboard/keyboard_layout.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "res/resources.h"
#include "widgets/text.h"

#include <algorithm>
#include <cstdio>

const gfx::font_face font_table_faces[12] = {
    {"Tahoma", 16},      {"Tahoma", 9},       {"Tahoma", 15},      {"Arial", 20},
    {"Arial Black", 32}, {"Arial Black", 32}, {"Arial Black", 96}, {"monospace", 18},
    {"monospace", 16},   {"Tahoma", 14},      {"Tahoma", 10},      {"Tahoma", 18},
};

namespace {
constexpr std::uint32_t white = 0xFFFFFFFF;
// The highest the keyboard picture may go: its scan-code line above it stays below the top labels.
constexpr int keyboard_top = 150;
} // namespace

void CQuorDlg::open_input(const environment& env) {
    tests_->connect({window_, &pointer, [this](bool by_unit) {
                         if (by_unit)
                             ending_ = unit_check::ending::alt_f4;
                         closed_by_operator_ = true;
                         quit_requested = 1;
                         window_->end_modal();
                     }});
    if (!env.input)
        return;
    timing.set_stamps(env.input->stamps());
    if (env.input->start(env.post))
        return;
    std::string details;
    for (const std::string& p : env.input->problems())
        details += "\n  " + p;
    std::fprintf(stderr,
                 "testap: no mouse or keyboard could be opened; the tests see no input.%s\n",
                 details.c_str());
    if (env.message_box)
        env.message_box("error");
    // The message box needs a dialog helper that many machines lack: the window says it too.
    const std::vector<std::string> problems = env.input->problems();
    input_error_->show(std::string(tr("error: no mouse or keyboard could be opened")) +
                       (problems.empty() ? "" : "\n" + problems.front()));
}

std::string CQuorDlg::credit_text() const {
    return "TAP crew";
}

// The tests and what draws them, in the order the renderer calls them: background, track and
// ball, keyboard picture, then (above the widgets) the notice.
void CQuorDlg::create_tests() {
    const int w = screen_w_, h = screen_h_;
    mouse_ = std::make_unique<mouse_test>(ui_, reports, w, h);
    mouse_->set_ball_image(ui_.load_png_resource(res::ball_image));
    keyboard_ = std::make_unique<keyboard_test>(ui_, keys_, *fonts_, w, h);
    notice_ = std::make_unique<maker_notice>(*fonts_, w, h);
    tests_ = std::make_unique<input_tests>(*mouse_, *keyboard_, *notice_, lost, timing);
    backdrop_ =
        std::make_unique<backdrop>(*fonts_, ui_.load_png_resource(res::product_image), w, h);
    timing_page_ =
        std::make_unique<::timing_page>(ui_, timing, h, gfx::rect{10, 160, w - 20, h - 250});
    scanning_ = std::make_unique<status_box>(
        ui_, *fonts_, gfx::rect{w / 2 - 250, h / 2 - 40, 500, 80}, 3, 0xF0203040);
    unit_view_ = std::make_unique<::unit_view>(ui_, keys_, *fonts_, w, h);
    log_page_ = std::make_unique<station_log_page>(ui_, gfx::rect{10, 196, w - 20, h - 246}, h,
                                                   station_name_);
    input_error_ = std::make_unique<status_box>(
        ui_, *fonts_, gfx::rect{w / 2 - 400, h / 2 + 70, 800, 110}, 9, 0xF0602020);
    renderer_ = std::make_unique<renderer>(
        ui_, *fonts_, w, h,
        std::vector<paint_overlay*>{backdrop_.get(), mouse_.get(), keyboard_.get(),
                                    timing_page_.get(), log_page_.get(), unit_view_.get(),
                                    notice_.get(), scanning_.get(), input_error_.get()});
}

void CQuorDlg::OnInitDialog(platform::window_host& window, const environment& env) {
    window_ = &window;
    screen_w_ = env.screen_w;
    screen_h_ = env.screen_h;
    exe_dir_ = platform::folder_of(env.executable_path);
    choose_language(env.language_id);
    startup_phase_ = env.startup_phase;
    fonts_ = std::make_unique<gfx::font_table>(font_table_faces);
    mark_startup("fonts");
    timing.set_settings(env.station.switches);
    station_name_ = env.station.station;
    create_tests();
    mark_startup("tests and artwork");
    // From here on the refresh thread works on the window.
    ui_.set_owner(&window);
    open_input(env);
    listener_ = env.listener;
    if (env.devices) {
        pages_ = std::make_unique<device_pages>(
            ui_, *env.devices,
            device_page_texts{tr("no answer"), tr("no device of the maker found")});
        questions_ = std::make_unique<device_questions>();
    }
    ui_.list_end_text = tr("- End -");
    if (listener_) {
        listener_->register_usage(0xFF03, 1);
        listener_->register_usage(0xFF12, 1);
    }

    create_main_widgets();
    mouse_->centre_ball();
    mouse_->counters.wheel_count_w = mouse_->counters.wheel_count_t = 0;

    if (env.start_threads) {
        animation_ = std::jthread([this](std::stop_token stop) {
            platform::name_this_thread("animation");
            bool busy = true;
            do
                busy = animation_pass();
            while (animation_timer_.sleep(stop, std::chrono::milliseconds(20), !busy));
        });
        auto clock = env.clock ? env.clock : platform::ms_clock;
        report_rate_ = std::jthread([this, clock](std::stop_token stop) {
            platform::name_this_thread("report rate");
            report_rate_thread(reports, ui_, clock, stop, reports_timer_);
        });
    }

    const bool keyboard = load_keyboard_layout(settings_file(env.settings, "keyboard.ini"), keys_);
    keyboard_file_y_ = keys_.keyboard_origin_y;
    create_lists_and_status();
    create_device_pages();
    create_page_objects();
    create_toolbar(keyboard);
    show_hid_problems(env.hid_problems);
    unit_view_->set_settings_problems(env.station.problems);
    create_unit_tracking(env);
    lay_out_for_screen();
    mark_startup("widgets, keyboard and plan");
}

void CQuorDlg::mark_startup(const char* phase) {
    if (startup_phase_)
        startup_phase_(phase);
}

// Said once for each new reason: the window says it for as long as it holds.
void CQuorDlg::report_plan_problem() {
    const std::string& error = plan_file_->error();
    if (error == reported_plan_error_)
        return;
    reported_plan_error_ = error;
    if (!error.empty())
        std::fprintf(stderr, "testap: %s; units are recorded as ERROR until the plan is mended\n",
                     error.c_str());
}

// The test plan is read once the keyboard picture is known: it may name its keys.
std::string CQuorDlg::settings_file(const settings_files& settings, const std::string& name) const {
    return settings.folders().empty() ? exe_dir_ + name : settings.find(name);
}

void CQuorDlg::create_unit_tracking(const environment& env) {
    plan_file_ = std::make_unique<plan_file>(settings_file(env.settings, "testplan.ini"), keys_);
    clock_ = env.clock ? env.clock : platform::ms_clock;
    record_unit_ = env.record_unit;
    sound_ = env.sound;
    records_ = env.records;
    if (records_) {
        record_unit_ = [this](unit_record r) { records_->submit(std::move(r)); };
        records_->follow_status([this](const results::writer_status& s) {
            unit_view_->set_results(s.today, s.day.yields, s.problem);
            log_page_->set_day(s.day);
        });
    }
    replaying_ = !env.recording_name.empty();
    if (window_)
        window_->set_moves_system_pointer(!replaying_);
    line_settings line{env.station.station, env.station.station_devices,
                       env.recording_name,  env.station.scanners,
                       env.identity,        env.program_version,
                       env.station.jig,     env.station.jig_calibration_due};
    unit_ =
        std::make_unique<unit_tracker>(plan_file_.get(), keys_, timing, std::move(line),
                                       [this](unit_record r) { on_unit_finished(std::move(r)); });
    tests_->set_unit(unit_.get());
    unit_view_->follow(unit_.get(), plan_file_.get());
    report_plan_problem();
}

// One toggle per row of the table, each in its slot; the Keyboard button only with a layout
// to show.
void CQuorDlg::create_toolbar(bool with_keyboard) {
    int slot = 0;
    for (const toolbar_button& b : toolbar_buttons) {
        const int x = 5 + toolbar_slot * slot++;
        if (b.command == command_id::keyboard_view && !with_keyboard)
            continue;
        _UI_ITEM* toggle = ui_.create_toggle(b.widget, -1, x, 0, toolbar_button_w, toolbar_button_h,
                                             tr(b.caption), white, b.icon, b.group, b.command);
        toggle->font_index = 9;
        toggle->toggles = 1;
    }
}

// One line above the toolbar, so that the operator knows why a device list stays empty.
void CQuorDlg::show_hid_problems(const std::vector<std::string>& problems) {
    if (problems.empty())
        return;
    std::string text = problems.front();
    if (problems.size() > 1)
        text += format_text(tr(" (and %zu more)"), problems.size() - 1);
    _UI_ITEM* note = ui_.create_label("hid note", -1, text, 10, 0, 10, 0, 30, 0xFFFFA040,
                                      0xC8202020, 0, 1, 1, "Static");
    note->align = 0;
    for (const std::string& p : problems)
        std::fprintf(stderr, "testap: %s\n", p.c_str());
}

void CQuorDlg::create_main_widgets() {
    mouse_->counters.cursor_pos = window_->cursor_position();
    ui_.create_label("xy", -1, counter_text(mouse_->counters), 5, 5, 8, 190, 70, white, 0xC8202020,
                     0, 1, 1, "Static");

    // Placed, with everything that follows the screen's size, by lay_out_for_screen.
    for (const mouse_button& b : mouse_buttons)
        ui_.create_lamp(b.lamp, -1, 0, 4, 50, 40, white, b.colour, b.lamp_caption,
                        "Mouse Test Button");
    _UI_ITEM* report = ui_.create_label("Report", -1, "0", 0, 5, 6, 280, 90, 0xFFFFFF21, 0xC8202020,
                                        0, 1, 1, "Static");
    report->align = 1;
    report->text_hint = 4;
    _UI_ITEM* lost_label = ui_.create_label("lost", -1, "", 0, 5, 9, 160, 28, 0xFFFFA040,
                                            0xC8202020, 0, 0, 1, "Static");
    lost_label->align = 1;

    _UI_ITEM* close = ui_.create_toggle("bt close", -1, 0, 5, 80, 28, tr("Quit"), white,
                                        res::close_icon, 99, command_id::quit);
    close->font_index = 9;

    const std::string credit = credit_text();
    credit_name_ = credit;
    _UI_ITEM* credit_label = ui_.create_label(credit, -1, credit, 0, 0, 0, 80, 24, 0xFF404040,
                                              0xF0181818, 0, 1, 1, "Static");
    credit_label->align = 1;
}

// Everything whose place follows the screen's size, at the start and whenever the screen
// changes: the lamps (wider from 1600 px across), the report rate, Quit, the lists, the
// keyboard picture and its scan-code line, the toolbar, the notes, and the overlays.
void CQuorDlg::lay_out_for_screen() {
    const int w = screen_w_, h = screen_h_;
    // From 1600 pixels across the lamps widen so that their counters can be read from the
    // operator's chair; below that they keep the bench's old row.
    const bool wide_lamps = w >= 1600;
    const int lamp_w = wide_lamps ? 84 : 50;
    int lamps_left = w, lamps_right = 0;
    for (const mouse_button& b : mouse_buttons) {
        _UI_ITEM* lamp = ui_.find_widget(b.lamp);
        lamp->x = 200 + b.lamp_slot * (lamp_w + 2);
        lamp->width = lamp_w;
        lamp->font_index = wide_lamps ? font_lamp_counters : font_lamp_counters_small;
        lamps_left = std::min(lamps_left, lamp->x.load());
        lamps_right = std::max(lamps_right, lamp->x + lamp_w);
    }
    // Centred, but never over the lamps: on a screen 1024 wide the centre would cover two.
    const int report_x = std::max(w / 2 - 140, lamps_right + 8);
    ui_.find_widget("Report")->x = report_x;
    ui_.find_widget("lost")->x = report_x + 285;
    ui_.find_widget("bt close")->x = w - 85;
    _UI_ITEM* credit = ui_.find_widget(credit_name_);
    credit->x = w - 82;
    credit->y = h - 26;
    // The device under test is named under the lamps, up to the report rate.
    unit_view_->set_device_area({lamps_left, 48, std::min(report_x - 5 - lamps_left, 420), 22});

    ui_.set_widget_size("2.4G list", w - 20, h - 250);
    ui_.find_widget("test list")->x = w / 2 - 300;
    ui_.set_widget_size("test list", 600, h - 250);
    ui_.set_widget_size("mouse list", w - 20, h - 250);

    _UI_ITEM* note = ui_.find_widget("hid note");
    if (note) {
        note->y = h - 78;
        ui_.set_widget_size("hid note", w - 20, note->height);
    }
    // Between the top labels (its scan-code line goes 40 px above it) and the toolbar, or the
    // note of unreachable HID devices above it.
    keys_.keyboard_origin_y = keyboard_file_y_;
    fit_keyboard_picture(keys_, keyboard_top, (note ? note->y.load() : h - 40) - 4);
    _UI_ITEM* keyscan = ui_.find_widget("keyscan");
    keyscan->x = keys_.keyboard_origin_x;
    keyscan->y = keys_.keyboard_origin_y - 40;
    for (const toolbar_button& b : toolbar_buttons)
        if (_UI_ITEM* button = ui_.find_widget(b.widget))
            button->y = h - 40;

    mouse_->set_screen(w, h);
    keyboard_->set_screen(w, h);
    notice_->set_screen(w, h);
    backdrop_->set_screen(w, h);
    unit_view_->set_screen(w, h);
    timing_page_->set_area({10, 160, w - 20, h - 250}, h);
    log_page_->set_area({10, 196, w - 20, h - 246}, h);
    scanning_->set_box({w / 2 - 250, h / 2 - 40, 500, 80});
    input_error_->set_box({w / 2 - 400, h / 2 + 70, 800, 110});
    renderer_->resize(w, h);
    // The track layer is made again: every point of the track is drawn on it again.
    mouse_->track.drawn = 0;
}

void CQuorDlg::on_screen_changed(int width, int height) {
    if (width == screen_w_ && height == screen_h_)
        return;
    screen_w_ = width;
    screen_h_ = height;
    lay_out_for_screen();
    show_keyboard_view();
    if (window_)
        window_->invalidate_all();
}

void CQuorDlg::create_lists_and_status() {
    ui_.create_widget(0, "2.4G list", widget_kind::list, 10, 160,
                      tr("2.4G Mouse List (duble click to connect)"), page_id::receivers,
                      command_id::receiver_list, 1, 1, 0, 0, 0, 0, "List");
    ui_.find_widget("2.4G list")->row_height = 36;

    create_mode_list(ui_);

    ui_.create_label("keyscan", -1, format_text(keyscan_format, 0u, 0), 0, 0, 8, 440, 32, white,
                     0xA0202020, 0, 0, 1, "Static");
}

void CQuorDlg::create_page_objects() {
    const auto read = [this](const std::string& list, bool keep_selection) {
        read_list(list, keep_selection);
    };
    page_objects_[page_id::timing] = std::make_unique<timing_view_page>(*timing_page_, ui_);
    page_objects_[page_id::devices] = std::make_unique<device_list_page>("mouse list", read);
    page_objects_[page_id::receivers] = std::make_unique<device_list_page>("2.4G list", read);
}

// The device list, placed like the receiver list.
void CQuorDlg::create_device_pages() {
    ui_.create_widget(0, "mouse list", widget_kind::list, 10, 160,
                      tr("Device List (double click to pair)"), page_id::devices,
                      command_id::mouse_list, 1, 1, 0, 0, 0, 0, "List");
    ui_.find_widget("mouse list")->row_height = 56;
}
