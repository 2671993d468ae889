/*
 * Turns mouse and key events into focus, selection, clicks, drags and hover on the widgets. Plain
 * movement is only stored, the newest replacing the one before, and finish_moves plays it before
 * the next button or key is handled. A gesture lives in ui_.drag_state: left_press sets 1,
 * start_drag_if_moved turns it into 2 for a dragged row or 0, press_select sets 3 when the press
 * changed the selection, and left_release returns it to 0. Each button report ends in move_step,
 * which is where a press on a list selects its row.
 */
#include "widgets/pointer.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int button_left = 1, button_right = 2;
constexpr int vk_up = 38, vk_down = 40;

bool on_page(const _UI_ITEM& w, int page) {
    return w.page == -1 || w.page == page;
}

bool can_be_hit(const _UI_ITEM& w, int page) {
    return w.kind != widget_kind::label && w.visible && w.enabled && on_page(w, page);
}

// The right and bottom edges are exclusive, and growth extends only those two sides.
bool inside(const _UI_ITEM& w, int px, int py, int grow_w, int grow_h) {
    return px >= w.x && py >= w.y && px < w.x + w.width + grow_w && py < w.y + w.height + grow_h;
}

int row_count(const _UI_ITEM& list) {
    return static_cast<int>(list.rows.size());
}

// Also turns away the closing row, whose index equals the row count; check it before indexing
// rows.
bool row_exists(const _UI_ITEM& list, int row) {
    return row >= 0 && row < row_count(list);
}

} // namespace

// With y 100, row height 30 and top_row 5, a py of 200 gives 5 + 68 / 30 = 7. Division rounds
// toward zero, so a point just above the rows also gives top_row, and the result may name no row:
// callers check both.
int row_under(const _UI_ITEM& list, int py) {
    const int rh = list.row_height;
    const int top = list.top_row;
    return rh > 0 ? top + (py - list.y - 32) / rh : top;
}

// The first widget that matches wins, whereas move_step keeps the last one. Null when nothing is
// hit.
_UI_ITEM* pointer_input::hit_test(int px, int py) const {
    _UI_ITEM* found = nullptr;
    const int page = ui_.current_page();
    ui_.for_each_widget([&](_UI_ITEM* w) {
        if (can_be_hit(*w, page) && inside(*w, px, py, 1, 2)) {
            found = w;
            return false;
        }
        return true;
    });
    return found;
}

// Returns 1 only for a left press that hit a widget. The position is the cursor's at the time of
// handling, as the event carries none.
int pointer_input::on_pointer_event(int event_type, int state, int changed) {
    // A press may start a double click, a key a glide, a release's click show another page,
    // whose list resumes a glide it had not finished: the refresh pass runs. Movement alone
    // does none of these, and waking the pass's thread at every batch of a moving mouse costs
    // the UI thread a system call each time.
    const bool moved_only = event_type == pointer_event::mouse_report && changed == 0;
    if (!moved_only)
        ui_.refresh_timer.kick();
    platform::window_host* window = ui_.owner();
    if (!window || !window->is_foreground())
        return 0;
    const gfx::point p = window->cursor_position();
    int result = 0;
    if (moved_only) {
        move_ = {true, p.x, p.y, state};
        return 0;
    }
    // Must come before the button: a drag whose only movement is still waiting would otherwise
    // reach left_release with drag_state 1 and not count as a drop.
    finish_moves();
    if (event_type == pointer_event::mouse_report) {
        // A bit set in both state and changed means the button went down; set in changed alone, it
        // went up.
        if (state & changed & button_left)
            result = left_press(p.x, p.y);
        else if (changed & button_left)
            left_release(p.x, p.y);
        else if (state & changed & button_right)
            right_press(p.x, p.y);
        move_step(p.x, p.y, state);
    } else if (event_type == pointer_event::key_press) {
        if (state == vk_up || state == vk_down)
            navigate_list(state);
    }
    return result;
}

int pointer_input::left_press(int px, int py) {
    _UI_ITEM* target = hit_test(px, py);
    // A double click needs the same widget twice and, in a list, also the same row.
    // ui_.pressed_row still holds the earlier press here, which is why it is stored only further
    // down.
    bool candidate = target == ui_.last_pressed.load();
    if (!candidate)
        ui_.dblclick_countdown = double_click_passes;
    int row = -1;
    if (target && target->kind == widget_kind::list) {
        row = row_under(*target, py);
        // With top_row 5 and 10 visible rows, rows up to 13 qualify. row_exists has to stand
        // before the heading test, which indexes rows.
        const bool same_visible_row = row <= target->top_row + target->visible_rows - 2 &&
                                      row_exists(*target, row) && py >= target->y + 32 &&
                                      row == ui_.pressed_row &&
                                      !is_heading_text(target->rows[row].text);
        candidate = candidate && same_visible_row;
    }
    // Stored even when null, so a press on empty space breaks a pair.
    ui_.last_pressed = target;
    ui_.press_target = target;
    if (!target)
        return 0;
    // Done before focused is overwritten, while the widget losing focus is still known.
    if (target != ui_.focused) {
        ui_.invalidate_widget(ui_.focused);
        ui_.invalidate_widget(target);
    }
    ui_.focused = target;
    ui_.pressed_row = row;
    ui_.press_x = px;
    ui_.press_y = py;
    ui_.drag_state = 1;
    // Dispatched last, so that a handler finds focus, pressed row and drag state already set.
    if (candidate) {
        dispatch(pointer_event::double_click, target);
        // A third press starts a new pair.
        ui_.last_pressed = nullptr;
    }
    return 1;
}

// A click needs the release on the widget that was pressed. A release elsewhere during a drag only
// moves the focus there, and no click is dispatched.
void pointer_input::left_release(int px, int py) {
    _UI_ITEM* under = nullptr;
    const int page = ui_.current_page();
    ui_.for_each_widget([&](_UI_ITEM* w) {
        if (can_be_hit(*w, page) && inside(*w, px, py, 1, 1)) {
            under = w;
            return false;
        }
        return true;
    });
    if (under && under == ui_.press_target) {
        // The toggle changes before the click is dispatched, so the handler reads the new state.
        // Those with toggles other than 1 go through select_in_group instead of flipping.
        if (under->kind == widget_kind::toggle) {
            if (under->toggles == 1)
                under->checked = under->checked ? 0 : 1;
            else
                ui_.select_in_group(under);
        }
        // A list is clicked only when the pointer's row, as hover_list last stored it, is the
        // selected one.
        if (under->kind != widget_kind::list ||
            (under->selected_row >= 0 && under->selected_row == under->pointer_row))
            dispatch(pointer_event::click, under);
        ui_.hand_cursor_active = 1;
    } else if (under && ui_.drag_state == 2) {
        ui_.invalidate_widget(ui_.focused);
        ui_.focused = under;
        ui_.hand_cursor_active = 1;
    } else {
        ui_.hand_cursor_active = 0;
    }
    ui_.drag_state = 0;
    ui_.press_target = nullptr;
}

// Moves the focus and, in a list, the selection to the pointer, but dispatches no event and leaves
// drag_state alone.
void pointer_input::right_press(int px, int py) {
    _UI_ITEM* target = hit_test(px, py);
    ui_.press_target = target;
    if (!target)
        return;
    if (target != ui_.focused) {
        ui_.invalidate_widget(ui_.focused);
        ui_.invalidate_widget(target);
        ui_.focused = target;
    }
    if (target->kind == widget_kind::list) {
        const int row = row_under(*target, py);
        if (row_exists(*target, row) && row != target->selected_row) {
            target->selected_row = row;
            ui_.invalidate_widget(target);
        }
    }
}

// Going past the threshold on one axis is enough. The row tested is the one under the pointer now,
// not the one pressed.
void pointer_input::start_drag_if_moved(int px, int py) {
    if (ui_.drag_state != 1 || (std::abs(px - ui_.press_x) <= drag_threshold_px &&
                                std::abs(py - ui_.press_y) <= drag_threshold_px))
        return;
    // Cleared first, so a movement that finds no draggable row is not tried again until the next
    // press.
    ui_.drag_state = 0;
    const _UI_ITEM* f = ui_.focused;
    if (!f || f->row_height <= 0)
        return;
    for (int i = f->top_row; i < row_count(*f); ++i) {
        const int top = f->y + 32 + (i - f->top_row) * f->row_height;
        if (py >= top && py < top + f->row_height) {
            const _LIST_ITEM& row = f->rows[i];
            if (!is_heading_text(row.text) && row.value != undraggable_row_value)
                ui_.drag_state = 2;
            return;
        }
    }
}

// Selects the row at py and returns true, or returns false when no selectable row is there.
bool pointer_input::press_select(_UI_ITEM* list, int py) {
    const int rh = list->row_height;
    if (rh <= 0)
        return false;
    for (int i = list->top_row; i < row_count(*list); ++i) {
        const int top = list->y + 32 + (i - list->top_row) * rh;
        if (top > list->y + list->height)
            break;
        if (py < top || py >= top + rh)
            continue;
        if (!is_selectable_text(list->rows[i].text))
            return false;
        const bool changed = list->selected_row != i;
        list->selected_row = i;
        // Only a changed selection dispatches a click and sets 3, which ends both dragging and
        // further selecting until the release. On a row already selected the state stays 1, so a
        // drag can still start.
        if (changed) {
            dispatch(pointer_event::click, list);
            ui_.drag_state = 3;
        }
        ui_.invalidate_widget(list);
        return true;
    }
    return false;
}

// Called for every list that can be hit, even with the pointer outside, so that a highlight left
// behind is cleared.
void pointer_input::hover_list(_UI_ITEM* list, bool is_inside, int py, int state) {
    if (!is_inside) {
        if (list->highlight_row != -1) {
            list->highlight_row = -1;
            ui_.invalidate_widget(list);
        }
        return;
    }
    int row = row_under(*list, py);
    if (!row_exists(*list, row))
        row = -1;
    list->pointer_row = row;
    const int old_highlight = list->highlight_row;
    // Highlights appear only while a gesture is under way, and only in a list without focus: they
    // mark where a dragged row would land.
    if (list == ui_.focused || ui_.drag_state == 0)
        list->highlight_row = -1;
    else if (row != -1 && !is_heading_text(list->rows[row].text))
        list->highlight_row = row;
    if (list->highlight_row != old_highlight)
        ui_.invalidate_widget(list);

    // press_select finds rows from top_row while they are drawn from scroll_px. The two agree only
    // at rest, such as top_row 5, row height 30 and scroll 150; during a glide the wrong row would
    // be selected.
    const bool at_rest = list->scroll_px == list->top_row * list->row_height;
    if ((state & button_left) && at_rest && ui_.drag_state != 2 && ui_.drag_state != 3 &&
        ui_.press_target && list->top_row < row_count(*list))
        press_select(list, py);
}

void pointer_input::finish_moves() {
    if (!move_.waiting)
        return;
    // Cleared before the step, because move_step may dispatch a click, and a handler that came
    // back here would play the same move again.
    move_.waiting = false;
    move_step(move_.x, move_.y, move_.state);
}

void pointer_input::move_step(int px, int py, int state) {
    // Comes before the lists are visited, so that a drag starting in this step already keeps
    // hover_list from selecting.
    start_drag_if_moved(px, py);
    _UI_ITEM* hover = nullptr;
    bool over_active = false;
    const int page = ui_.current_page();
    ui_.for_each_widget([&](_UI_ITEM* w) {
        if (!can_be_hit(*w, page))
            return;
        const bool in = inside(*w, px, py, 0, 0);
        // Where widgets overlap, the last one visited becomes the hovered one.
        if (in)
            hover = w;
        if (w->kind == widget_kind::list) {
            over_active = over_active || in;
            hover_list(w, in, py, state);
        } else if (w->kind == widget_kind::toggle && in) {
            over_active = true;
        }
    });
    ui_.hand_cursor_active = ui_.drag_state == 2 ? 2 : over_active ? 1 : 0;
    if (hover != ui_.hovered) {
        ui_.invalidate_widget(ui_.hovered);
        ui_.invalidate_widget(hover);
        ui_.hovered = hover;
    }
}

// Moves the selection to the nearest selectable row in the key's direction, skipping others, and
// scrolls to keep it in view. If there is none the selection stays; no click is dispatched.
void pointer_input::navigate_list(int vkey) {
    _UI_ITEM* list = ui_.focused;
    if (!list || list->kind != widget_kind::list || list->page != ui_.current_page())
        return;
    const int n = row_count(*list);
    const int old = list->selected_row;
    if (vkey == vk_up && old > 0) {
        // The min guards against a selection left beyond the end of a list that has shrunk; below,
        // the max lets Down start at row 0 when nothing is selected.
        for (int r = std::min(old - 1, n - 1); r >= 0; --r)
            if (is_selectable_text(list->rows[r].text)) {
                list->selected_row = r;
                break;
            }
    } else if (vkey == vk_down && old < n - 1) {
        for (int r = std::max(old + 1, 0); r < n; ++r)
            if (is_selectable_text(list->rows[r].text)) {
                list->selected_row = r;
                break;
            }
    }
    if (list->selected_row != old)
        ui_.invalidate_widget(list);
    const int sel = list->selected_row;
    if (vkey == vk_up && sel < list->top_row) {
        list->top_row = sel;
        ui_.invalidate_widget(list);
    } else if (vkey == vk_down && sel > list->top_row + list->visible_rows - 2) {
        // With 10 visible rows and top_row 5, selecting row 14 passes the limit of 13, and top_row
        // becomes 14 - 10 + 2 = 6. Only top_row moves here, not scroll_px.
        list->top_row = std::max(0, sel - list->visible_rows + 2);
        ui_.invalidate_widget(list);
    }
}
