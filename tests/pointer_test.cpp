// Pointer interaction: presses, releases, drags, double clicks, hover and list keys.
#include "fake_window.h"
#include "poll_until.h"
#include "widgets/pointer.h"
#include "widgets/refresh.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Drives pointer_input against a ui_mgr and a fake window, then checks the widget state and the
// events that come out. The fixture's helpers place the window's cursor first and then send an
// event that carries the held buttons and the one that changed. Movement stays pending until
// finish_moves or a press settles it. Events come back through a callback that appends to calls,
// while selection, hover, focus and drag state are read from ui and its widgets.
constexpr int left = 1, right = 2;

// One call of the handler. The tests see event 0 for a click and 4 for a double click; command is
// the number the widget was created with, such as 3 for list. The defaulted comparison lets a
// whole vector be checked at once, with widgets compared by address.
struct dispatched {
    int event;
    _UI_ITEM* widget;
    int command;
    friend bool operator==(const dispatched&, const dispatched&) = default;
};

// GoogleTest builds a new fixture for each test, so selection, focus and an open double-click
// window do not carry over.
class pointer : public ::testing::Test {
  protected:
    pointer() : ui() {
        ui.set_owner(&window);
        list = ui.create_widget(0, "list", widget_kind::list, 100, 100, "List", -1, 3, 1, 1, 0, 0,
                                0, 0, "");
        list->row_height = 36;
        ui.set_widget_size("list", 300, 250); // visible_rows 7
        // Row 1 is a heading and row 4 is hidden, by the prefixes of their text; the tests count
        // rows by this order, from 0.
        for (const char* text : {"zero", "_@heading", "two", "three", "_#hidden", "five"})
            ui.add_list_row(list, 0, 0, text, "", 0xFF000000, 0);
        // Starts at x 500, clear of list, which ends at 400, so a point such as (550, 150) belongs
        // to this one alone.
        other = ui.create_widget(0, "other", widget_kind::list, 500, 100, "Other", -1, 5, 1, 1, 0,
                                 0, 0, 0, "");
        ui.set_widget_size("other", 300, 250);
        ui.add_list_row(other, 0, 0, "a", "", 0, 0);
        toggle = ui.create_toggle("toggle", -1, 100, 400, 140, 36, "T", 0, 0, 0, 10);
        // Makes a release flip this toggle; radio is left without it and is in group 1, so the two
        // take different paths on release.
        toggle->toggles = 1;
        radio = ui.create_toggle("radio", -1, 300, 400, 140, 36, "R", 0, 0, 1, 11);
        ui.create_label("label", -1, "", 100, 500, 0, 100, 30, 0, 0, 0, 1, 1, "");
    }
    void at(int x, int y) { window.cursor = {x, y}; }
    int press(int x, int y, int button = left) {
        // The event carries no coordinates, so the cursor must be in place before it is sent.
        at(x, y);
        held |= button;
        return input.on_pointer_event(1, held, button);
    }
    void release(int x, int y, int button = left) {
        at(x, y);
        // The bit is cleared before the event goes out, so the handler gets the buttons still down
        // after the change.
        held &= ~button;
        input.on_pointer_event(1, held, button);
    }
    // One report that only moves, in a batch of its own.
    void move(int x, int y) {
        moves_in_batch(x, y);
        input.finish_moves();
    }
    // Sends movement without ending the batch: the last argument is 0 because no button changed,
    // and hover stays undecided until finish_moves or a press.
    void moves_in_batch(int x, int y) {
        at(x, y);
        input.on_pointer_event(1, held, 0);
    }
    void key(int vk) { input.on_pointer_event(3, vk, 0); }
    // A y inside a row: the list's top at 100, 32 for the title bar, 36 for each row before it,
    // and 10 into the row. Row 2 gives 214.
    static int row_y(int row) { return 100 + 32 + row * 36 + 10; }

    fake_window window;
    ui_mgr ui;
    std::vector<dispatched> calls;
    // Holds ui and appends to calls, so it is declared after both: members are built in this order
    // and destroyed in reverse.
    pointer_input input{ui, [this](int e, _UI_ITEM* w, int c) { calls.push_back({e, w, c}); }};
    _UI_ITEM *list, *other, *toggle, *radio;
    int held = 0;
};

TEST_F(pointer, drag_threshold_is_more_than_three_pixels) {
    // With the row already selected the press leaves drag_state at 1, ready to drag; a press on a
    // row not yet selected gives 3, as the next test shows.
    list->selected_row = 2;
    press(150, row_y(2));
    EXPECT_EQ(ui.drag_state, 1);
    // 3 px on both axes is over 4 px in a straight line, yet no drag starts: each axis is measured
    // by itself.
    move(153, row_y(2) - 3);
    EXPECT_EQ(ui.drag_state, 1) << "3 px stays";
    move(154, row_y(2));
    EXPECT_EQ(ui.drag_state, 2) << "4 px over a draggable row of the focused list";
    EXPECT_EQ(ui.hand_cursor_active, 2);
}

TEST_F(pointer, press_selects_a_row_and_release_on_it_clicks_again) {
    press(150, row_y(2));
    EXPECT_EQ(list->selected_row, 2);
    EXPECT_EQ(ui.drag_state, 3);
    release(150, row_y(2));
    // One event comes from the press that selects the row and one from the release on it.
    EXPECT_EQ(calls, (std::vector<dispatched>{{0, list, 3}, {0, list, 3}}));
    EXPECT_EQ(ui.drag_state, 0);
    EXPECT_EQ(ui.press_target, nullptr);
}

TEST_F(pointer, headings_and_hidden_rows_cannot_be_selected) {
    press(150, row_y(1));
    press(150, row_y(1)); // no event for a heading, not even a double click
    release(150, row_y(4));
    EXPECT_EQ(list->selected_row, 0);
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](auto& c) { return c.event == 4; }));
}

TEST_F(pointer, double_click_needs_the_same_row_within_the_window) {
    press(150, row_y(2));
    release(150, row_y(2));
    press(150, row_y(2));
    EXPECT_EQ(calls.back(), (dispatched{4, list, 3}));
    release(150, row_y(2));
    calls.clear();
    // A third press starts a new pair.
    press(150, row_y(2));
    EXPECT_TRUE(calls.empty() || calls.back().event != 4);
    release(150, row_y(2));
    calls.clear();
    // The third press opened a window on row 2; let it run out, or the next press there would
    // itself be a double click.
    for (int i = 0; i < double_click_passes; ++i)
        refresh_pass(ui);
    // Two different rows: no double click.
    press(150, row_y(2));
    release(150, row_y(2));
    press(150, row_y(3));
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](auto& c) { return c.event == 4; }));
    release(150, row_y(3));
    // The window closes after 30 refresh passes.
    calls.clear();
    // The last press was on row 3, so without these passes the press below would complete a pair.
    for (int i = 0; i < double_click_passes; ++i)
        refresh_pass(ui);
    press(150, row_y(3));
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](auto& c) { return c.event == 4; }));
}

TEST_F(pointer, title_bar_presses_never_double_click_and_right_press_selects_top_row) {
    // Rows begin at y 132, so 110 is in the title bar.
    press(150, 110);
    release(150, 110);
    press(150, 110);
    release(150, 110);
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](auto& c) { return c.event == 4; }));
    list->selected_row = 3;
    press(150, 110, right);
    EXPECT_EQ(list->selected_row, 0) << "the title bar maps to top_row";
    release(150, 110, right);
    press(150, row_y(5) + 72, right); // below the last row
    EXPECT_EQ(list->selected_row, 0);
}

TEST_F(pointer, toggles_flip_or_join_their_group_on_release) {
    press(120, 410);
    EXPECT_EQ(toggle->checked, 0);
    release(120, 410);
    EXPECT_EQ(toggle->checked, 1);
    EXPECT_EQ(calls.back(), (dispatched{0, toggle, 10}));
    press(320, 410);
    release(320, 410);
    EXPECT_EQ(radio->checked, 1);
    // Released elsewhere: nothing fires.
    calls.clear();
    press(120, 410);
    release(700, 700);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(toggle->checked, 1);
}

TEST_F(pointer, dropping_an_item_on_another_list_focuses_it_without_a_click) {
    list->selected_row = 2;
    press(150, row_y(2));
    move(160, row_y(2));
    ASSERT_EQ(ui.drag_state, 2);
    // y 150 is 18 px below the title bar of other, which is inside its row 0.
    move(550, 150);
    EXPECT_EQ(other->highlight_row, 0) << "the drop target shows its row";
    calls.clear();
    release(550, 150);
    EXPECT_EQ(ui.focused, other);
    EXPECT_TRUE(calls.empty());
}

TEST_F(pointer, hover_and_cursor_follow_the_pointer_and_labels_are_never_hit) {
    move(120, 410);
    EXPECT_EQ(ui.hovered, toggle);
    EXPECT_EQ(ui.hand_cursor_active, 1);
    move(120, 510);
    EXPECT_EQ(ui.hovered, nullptr);
    EXPECT_EQ(ui.hand_cursor_active, 0);
    // The point is inside the label, yet the press finds no widget, returns 0 and moves no focus.
    EXPECT_EQ(press(120, 510), 0);
    EXPECT_EQ(ui.focused, nullptr);
    EXPECT_EQ(input.hit_test(120, 510), nullptr);
}

// Reports that only move are hit-tested once, at the end of their batch, by the last position;
// a press in the batch first settles the movement before it.
TEST_F(pointer, moves_of_a_batch_are_hit_tested_once_by_their_last_position) {
    moves_in_batch(120, 410);
    // This point is over no widget; the batch passes through it and ends on the toggle again.
    moves_in_batch(500, 900);
    moves_in_batch(125, 415);
    EXPECT_EQ(ui.hovered, nullptr) << "nothing decided before the batch ends";
    input.finish_moves();
    EXPECT_EQ(ui.hovered, toggle);

    moves_in_batch(120, 510);
    press(120, 510);
    EXPECT_EQ(ui.hovered, nullptr) << "the press sees the movement before it";
    release(120, 510);
    moves_in_batch(320, 410);
    input.finish_moves();
    // With no movement pending, a second call leaves the hover as it was.
    input.finish_moves();
    EXPECT_EQ(ui.hovered, radio);
}

// The refresh pass glides lists and closes the double-click window: a change of a button (a
// press, or a release whose click shows another page) or a key may need it, movement never, and
// a moving mouse must not wake the pass's thread at every batch.
TEST_F(pointer, button_changes_and_keys_wake_the_idle_refresh_pass_and_movement_does_not) {
    using namespace std::chrono_literals;
    std::atomic<int> passes{0};
    // Counts each return of the idle sleep. The thread is declared after passes, so at the end of
    // the test it is stopped and joined while the counter and ui still exist.
    std::jthread pass([&](std::stop_token stop) {
        while (ui.refresh_timer.sleep(stop, 10ms, true))
            ++passes;
    });
    const auto asleep = [&] { return ui.refresh_timer.sleeping(); };
    // Each waits until the pass sleeps with no kick pending, so none can take the credit of
    // the one before it.
    const auto wakes = [&](const char* what, const auto& act) {
        // A failed ASSERT leaves just this lambda; the test goes on with its next step.
        ASSERT_TRUE(poll_until(asleep));
        const int before = passes;
        act();
        EXPECT_TRUE(poll_until([&] { return passes > before; })) << what;
    };
    const auto sleeps_through = [&](const char* what, const auto& act) {
        ASSERT_TRUE(poll_until(asleep));
        const int before = passes;
        act();
        // That nothing happens cannot be polled for, so this waits five times the 10 ms given to
        // sleep.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(passes, before) << what << " woke the pass";
    };
    sleeps_through("movement", [&] {
        for (int i = 0; i < 20; ++i) {
            moves_in_batch(120 + i, 410);
            moves_in_batch(121 + i, 411);
            input.finish_moves();
        }
    });
    // Selected beforehand so that the press arms a drag, which the moves below then start.
    list->selected_row = 2;
    wakes("a press", [&] { press(150, row_y(2)); });
    sleeps_through("a drag", [&] {
        move(150, row_y(3));
        move(550, 150);
    });
    EXPECT_EQ(ui.drag_state, 2) << "the row was dragged";
    wakes("a release", [&] { release(550, 150); });
    wakes("a key", [&] { key(40); }); // down
}

TEST_F(pointer, nothing_happens_while_the_window_is_not_in_front) {
    window.foreground = false;
    EXPECT_EQ(press(150, row_y(2)), 0);
    EXPECT_EQ(list->selected_row, 0);
    EXPECT_EQ(ui.focused, nullptr);
}

TEST_F(pointer, arrow_keys_move_the_selection_over_headings_and_scroll) {
    list->page = 0;
    // Keys act on the focused list: this press gives list the focus and selects row 0, the top
    // row.
    press(150, 110, right);
    key(40);
    EXPECT_EQ(list->selected_row, 2) << "down skips the heading";
    key(38);
    EXPECT_EQ(list->selected_row, 0);
    key(38);
    EXPECT_EQ(list->selected_row, 0);
    list->selected_row = 5;
    key(40);
    EXPECT_EQ(list->selected_row, 5) << "the last row stays";
    list->selected_row = 2;
    key(38);
    EXPECT_EQ(list->selected_row, 0);
    list->selected_row = 2;
    // Page -1 is no wildcard here: the list ignores keys there just as it does on page 3.
    for (int page : {3, -1}) {
        list->page = page;
        key(38);
        EXPECT_EQ(list->selected_row, 2) << "a list not on exactly this page does not react";
    }

    // With visible_rows 3 the selection scrolls the list.
    list->page = 0;
    list->visible_rows = 3;
    list->selected_row = 0;
    key(40);
    key(40);
    EXPECT_EQ(list->selected_row, 3);
    // The selection went 0, 2, 3. Rows 2 to 4 are now in view, so the selected row is the second
    // of the three and not the last.
    EXPECT_EQ(list->top_row, 2);
}

} // namespace
