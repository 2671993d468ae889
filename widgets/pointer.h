// Pointer interaction: hit tests, hover and focus, toggle buttons, list selection, double
// clicks, the start of an item drag and the cursor shape. It is fed the button state of the
// mouse under test after each of its reports; the position is the system cursor's.
#pragma once

#include "widgets/ui_mgr.h"

#include <functional>

// Event codes handed to the dispatcher, and the event types of on_pointer_event.
namespace pointer_event {
inline constexpr int click = 0;
inline constexpr int double_click = 4;
inline constexpr int mouse_report = 1;
inline constexpr int key_press = 3;
} // namespace pointer_event

inline constexpr int double_click_passes = 30;
inline constexpr int drag_threshold_px = 3;
inline constexpr int undraggable_row_value = 0xFFFF;

using command_dispatcher = std::function<void(int event, _UI_ITEM* widget, int command)>;

class pointer_input {
  public:
    pointer_input(ui_mgr& ui, command_dispatcher dispatch)
        : ui_(ui), dispatch_(std::move(dispatch)) {}

    // event_type 1: state = buttons held (bit 0 left, bit 1 right), changed = bits that
    // changed with this report. event_type 3: state = virtual key. Returns 1 when a left press
    // hit a widget.
    int on_pointer_event(int event_type, int state, int changed);
    _UI_ITEM* hit_test(int px, int py) const;
    // Movement alone changes only what is under the pointer, which its last position decides:
    // reports that only move are taken together, and the widgets are hit-tested once, here, at
    // the end of each batch (or before the next press, release or key).
    void finish_moves();

  private:
    int left_press(int px, int py);
    void left_release(int px, int py);
    void right_press(int px, int py);
    void move_step(int px, int py, int state);
    void start_drag_if_moved(int px, int py);
    void hover_list(_UI_ITEM* list, bool inside, int py, int state);
    bool press_select(_UI_ITEM* list, int py);
    void navigate_list(int vkey);
    void dispatch(int event, _UI_ITEM* w) { dispatch_(event, w, w->command); }

    ui_mgr& ui_;
    command_dispatcher dispatch_;
    struct pending_move {
        bool waiting = false;
        int x = 0, y = 0, state = 0;
    } move_;
};

// The row of a list under a client y: top_row + (py - y - 32) / row_height, truncated toward
// zero, so the whole title bar maps to top_row.
int row_under(const _UI_ITEM& list, int py);
