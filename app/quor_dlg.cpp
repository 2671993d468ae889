// The main window at work. In this file, in order:
//   the line:       the verdict at the end of a unit
//   pages:          the keyboard picture, the maker's device pages, the timing page
//   input:          packets to the tests, device arrivals, lists that follow them
//   message routing: paint, the 8 ms tick, the animation pass, close, dispatch_command
// Its set-up (OnInitDialog, the widgets, the tests and overlays) is in quor_dlg_setup.cpp.
#include "app/quor_dlg.h"

#include "features/line/test_plan.h"
#include "widgets/pass_timer.h"

#include <algorithm>

CQuorDlg::CQuorDlg(ui_mgr& ui, key_table& keys, std::string& exe_dir)
    : ui_(ui), keys_(keys), exe_dir_(exe_dir) {}

CQuorDlg::~CQuorDlg() {
    stop_threads();
    // The writer may outlive the window: its status no longer comes here.
    if (records_)
        records_->follow_status(nullptr);
}

void CQuorDlg::stop_threads() {
    questions_.reset(); // the question being asked is answered first; the rest are dropped
    for (std::jthread* t : {&animation_, &report_rate_}) {
        if (t->joinable()) {
            t->request_stop();
            t->join();
        }
    }
}

void CQuorDlg::on_unit_finished(unit_record r) {
    if (sound_)
        sound_(r.outcome);
    if (record_unit_)
        record_unit_(std::move(r));
}

bool CQuorDlg::show_final_verdict() {
    if (!window_ || !unit_->last_record())
        return false;
    // The last frame stays up with no tick to come: it shows the totals unpaced.
    if (tests_)
        tests_->show_everything_now();
    window_->invalidate_all();
    window_->paint_now();
    return true;
}

void CQuorDlg::end_unit() {
    unit_->end_unit(unit_end::by_program, ending_);
    ending_.reset();
    report_plan_problem();
}

// The keyboard picture and its scan-code line belong to the main page: over a list page they
// would hide its rows.
void CQuorDlg::show_keyboard_view() {
    const _UI_ITEM* toggle = ui_.find_widget("bt kb");
    const int shown = toggle && toggle->checked && ui_.current_page() == page_id::main ? 1 : 0;
    if (keyboard_->picture_shown != shown && window_)
        window_->invalidate_all();
    keyboard_->picture_shown = shown;
    unit_view_->set_keyboard_shown(shown == 1);
    ui_.set_widget_visible("keyscan", shown);
}

// The operator pressed a row and waits: the notice says whether pairing began.
void CQuorDlg::show_pairing(pairing result) {
    if (result == pairing::started)
        notice_->show(tr("pairing: press the mouse's connect button"));
    else if (result == pairing::no_answer)
        notice_->show(tr("pairing failed: no answer"));
    else if (result == pairing::sent_unconfirmed)
        notice_->show(tr("request sent, the set did not confirm: press the mouse's connect "
                         "button"));
    else if (result == pairing::not_sent)
        notice_->show(tr("the pairing request could not be sent"));
    else if (result == pairing::not_a_receiver)
        notice_->show(tr("nothing sent: only a receiver pairs, and this row is none"));
}

void CQuorDlg::show_page(int page) {
    ui_.set_current_page(page);
    show_keyboard_view();
    if (window_page* shown = shown_page())
        shown->on_show();
}

window_page* CQuorDlg::shown_page() const {
    const auto found = page_objects_.find(ui_.current_page());
    return found == page_objects_.end() ? nullptr : found->second.get();
}

// The page buttons are one group: at most one is pressed, and its page is shown.
void CQuorDlg::show_toolbar_page(const toolbar_button& button, bool pressed) {
    for (const toolbar_button& b : toolbar_buttons)
        if (b.page >= 0 && &b != &button)
            ui_.set_widget_checked(b.widget, 0);
    show_page(pressed ? button.page : page_id::main);
    if (window_)
        window_->invalidate_all();
}

// The list is read on the devices' thread while the window goes on; the notice says so until
// the rows are shown.
void CQuorDlg::read_list(const std::string& list_name, bool keep_selection) {
    if (!pages_ || !questions_)
        return;
    scanning_->show(tr("Scanning devices…"));
    auto read = std::make_shared<device_pages::rows>();
    questions_->ask([this, read, list_name] { *read = pages_->read_rows(list_name); },
                    [this, read, list_name, keep_selection] {
                        pages_->show_rows(list_name, *read, keep_selection);
                        if (list_name == "mouse list")
                            unit_->set_maker_lines(pages_->last_lines());
                    });
}

void CQuorDlg::finish_device_questions() {
    if (!questions_)
        return;
    questions_->finish();
    scanning_->hide();
}

void CQuorDlg::on_raw_input(const raw_packet& packet) {
    // Whatever a packet starts (a track, a notice, a rate) the sleeping passes pick up.
    animation_timer_.kick();
    reports_timer_.kick();
    input_ticks_ = input_keeps_timer;
    // A device spoke after all (plugged in since): the error is no longer true.
    if (input_error_->shown() && (std::holds_alternative<mouse_packet>(packet.data) ||
                                  std::holds_alternative<key_packet>(packet.data)))
        input_error_->hide();
    if (const auto* arrival = std::get_if<device_arrival>(&packet.data))
        on_device_change(*arrival);
    else
        tests_->on_raw_input(packet);
    if (window_page* shown = shown_page())
        shown->on_input(packet);
    if (std::holds_alternative<key_packet>(packet.data))
        show_keyboard_for_unit();
}

void CQuorDlg::on_input_batch_end() {
    pointer.finish_moves();
    tests_->finish_batch();
}

// A keyboard under a plan with keys shows its picture without the operator asking, once a
// unit: the operator may hide it again.
void CQuorDlg::show_keyboard_for_unit() {
    const unit_check& check = unit_->check();
    if (unit_->unit_number() == keyboard_shown_for_ || !unit_->has_plan() || !check.is_keyboard() ||
        !check.has_keyboard_items())
        return;
    keyboard_shown_for_ = unit_->unit_number();
    _UI_ITEM* toggle = ui_.find_widget("bt kb");
    if (!toggle || toggle->checked)
        return;
    ui_.set_widget_checked("bt kb", 1);
    show_keyboard_view();
    if (window_)
        window_->invalidate_all();
}

// A device brings several interfaces at once: the shown list is rebuilt once, at the next tick.
void CQuorDlg::on_device_change(const device_arrival& change) {
    if (!change.gone)
        on_device_arrival(change.path);
    list_refresh_pending_ = true;
}

void CQuorDlg::on_device_arrival(const std::string& path) {
    if (listener_)
        listener_->on_interface_arrival(path);
    if (pages_ && questions_)
        questions_->ask([this, path] { pages_->on_interface_arrival(path); });
}

// ---- message routing --------------------------------------------------------------------

const gfx::surface& CQuorDlg::on_paint(std::span<const gfx::rect> region) {
    const gfx::surface& frame = renderer_->on_paint(region);
    if (startup_phase_) {
        mark_startup("layers and first frame composed");
        startup_phase_ = nullptr;
    }
    return frame;
}

// The tick has work while input comes (it keeps the loop turning for movement), while the ball is
// away from home, the totals wait to be shown, a stroke along the jig waits for its rest, a list
// waits for its rebuild, the timing page follows the reports or a verdict shows; else the window
// sleeps.
bool CQuorDlg::wants_timer() {
    return input_ticks_ > 0 || mouse_->wheel_idle_countdown > 0 || mouse_->readout_pending() ||
           unit_->check().stroke_open() || list_refresh_pending_ ||
           (questions_ && questions_->busy()) || (shown_page() && shown_page()->follows_time()) ||
           unit_view_->verdict_shown();
}

void CQuorDlg::on_timer() {
    if (input_ticks_ > 0)
        --input_ticks_;
    if (questions_) {
        questions_->deliver();
        if (!questions_->busy())
            scanning_->hide();
    }
    mouse_->on_timer();
    unit_->on_tick();
    unit_view_->on_timer();
    window_page* shown = shown_page();
    if (list_refresh_pending_) {
        list_refresh_pending_ = false;
        if (shown)
            shown->on_devices_changed();
    }
    if (shown && shown->follows_time())
        shown->on_tick();
}

bool CQuorDlg::animation_pass() {
    if (!window_)
        return false;
    mouse_->reveal_track(renderer_->layers_ready(), *window_);
    notice_->age(*window_);
    return notice_->countdown > 0 || mouse_->track_unrevealed() || !renderer_->layers_ready();
}

void CQuorDlg::on_close_request() {
    if (replaying_) {
        quit_from_bench();
        return;
    }
    // The program reads the keyboard under test itself and sees Alt+F4 there, where the unit's
    // part in it can be taken back: a close from the window manager is ignored.
    if (quit_requested == 1 && window_)
        window_->end_modal();
}

void CQuorDlg::on_system_click(gfx::point at) {
    if (!replaying_)
        return;
    const _UI_ITEM* widget = pointer.hit_test(at.x, at.y);
    if (widget && widget->command == command_id::quit)
        quit_from_bench();
}

// The operator's own mouse or keyboard, not the unit, ended the program: nothing of the unit is
// taken back.
void CQuorDlg::quit_from_bench() {
    closed_by_operator_ = true;
    quit_requested = 1;
    if (window_)
        window_->end_modal();
}

void CQuorDlg::dispatch_command(int kind, _UI_ITEM* widget, int command) {
    // A click on the window's own controls is no test of the unit's buttons.
    if ((kind == pointer_event::click || kind == pointer_event::double_click) &&
        command != command_id::quit && tests_->pointer_is_unit())
        unit_->take_back_click();
    if (kind == pointer_event::click) {
        switch (command) {
        case command_id::quit:
            if (tests_->pointer_is_unit())
                ending_ = unit_check::ending::chord_or_click;
            closed_by_operator_ = true;
            quit_requested = 1;
            if (window_)
                window_->end_modal();
            return;
        case command_id::track_marks:
            if (!widget)
                return;
            mouse_->track_marks = widget->checked.load();
            if (window_)
                window_->invalidate_all();
            return;
        case command_id::keyboard_view:
            if (!widget)
                return;
            show_keyboard_view();
            if (window_)
                window_->invalidate_all();
            return;
        default:
            if (const toolbar_button* button = toolbar_button_of(command);
                button && button->page >= 0 && widget)
                show_toolbar_page(*button, widget->checked);
            return;
        }
    }
    if (kind != pointer_event::double_click || !widget)
        return;
    const int row = widget->selected_row;
    const bool on_a_row = row >= 0 && row < static_cast<int>(widget->rows.size());
    if (command == command_id::mode_list && widget->kind == widget_kind::list && on_a_row) {
        ui_.set_widget_checked("bt plugin", 0);
        show_page(widget->rows[static_cast<std::size_t>(row)].value);
    } else if ((command == command_id::receiver_list || command == command_id::mouse_list) &&
               on_a_row) {
        const auto request =
            pages_ ? pages_->pair_request_of(
                         command == command_id::receiver_list ? "2.4G list" : "mouse list", row)
                   : std::nullopt;
        if (request && questions_) {
            auto result = std::make_shared<pairing>(pairing::not_a_device);
            questions_->ask([this, request, result] { *result = pages_->pair(*request); },
                            [this, result] { show_pairing(*result); });
        }
        show_page(page_id::main);
    }
}
