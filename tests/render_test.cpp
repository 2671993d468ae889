// Render tests: the set-up window painted into an image surface, probed at the widgets'
// coordinates.
#include "features/mouse/mouse_counters.h"
#include "render_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

constexpr int label_fill = 0x20;
const int label_grey = over_black(label_fill, 0xC8); // 0xC8202020 over black

struct screen_case {
    int w, h;
};

class screen_sizes : public ::testing::TestWithParam<screen_case> {};

TEST_P(screen_sizes, report_label_spans_its_280_pixels_centred_at_the_top) {
    const auto [w, h] = GetParam();
    painted_window pw(w, h);
    const gfx::surface& s = pw.paint_all();
    const int left = std::max(w / 2 - 140, 466); // clear of the lamps on narrow screens
    // y 80 lies below the lamps and off the grid lines.
    EXPECT_TRUE(is_grey(s.pixel(left - 1, 80), 0));
    EXPECT_TRUE(is_grey(s.pixel(left, 80), label_grey));
    EXPECT_TRUE(is_grey(s.pixel(left + 279, 80), label_grey));
    // Right of it lies the background, which may be a grid line: as below the label.
    EXPECT_EQ(s.pixel(left + 280, 80), s.pixel(left + 280, 122)); // one dash period below
}

TEST_P(screen_sizes, toolbar_close_button_and_credit_sit_at_the_screen_edges) {
    const auto [w, h] = GetParam();
    painted_window pw(w, h);
    const gfx::surface& s = pw.paint_all();
    const int toggle_grey = over_black(0x20, 0x90);
    EXPECT_TRUE(is_grey(s.pixel(10, h - 38), toggle_grey)) << "bt track";
    EXPECT_TRUE(is_grey(s.pixel(4, h - 38), 0));
    EXPECT_TRUE(is_grey(s.pixel(160, h - 38), toggle_grey)) << "bt kb";
    EXPECT_TRUE(is_grey(s.pixel(w - 10, 8), toggle_grey)) << "bt close";
    EXPECT_TRUE(is_grey(s.pixel(w - 86, 8), 0));
    EXPECT_TRUE(is_grey(s.pixel(w - 10, h - 5), over_black(0x18, 0xF0))) << "credit label";
    EXPECT_TRUE(is_grey(s.pixel(12, 72), label_grey)) << "xy";
}

TEST_P(screen_sizes, product_picture_sits_in_the_bottom_right_corner) {
    const auto [w, h] = GetParam();
    painted_window pw(w, h);
    const gfx::surface& s = pw.paint_all();
    // The mouse body covers the middle of the picture and nothing left of it.
    const gfx::argb body = s.pixel(w - 458 + 229, h - 417 + 200);
    EXPECT_FALSE(is_grey(body, 0, 4)) << std::hex << body;
    EXPECT_TRUE(is_grey(s.pixel(w - 459, h - 417 + 200), 0, 4));
}

INSTANTIATE_TEST_SUITE_P(render, screen_sizes,
                         ::testing::Values(screen_case{1024, 768}, screen_case{1366, 768},
                                           screen_case{1920, 1080}));

// At 1024 pixels the centred rate would lie over lamps 4 and 5: it moves right of them.
TEST(render, report_at_1024_stands_clear_of_lamps_4_and_5) {
    painted_window pw(1024, 768);
    const gfx::surface& s = pw.paint_all();
    const int lamp = over_black(0x20, 0xC8);
    EXPECT_TRUE(is_grey(s.pixel(362, 42), lamp)) << "bt 4";
    EXPECT_TRUE(is_grey(s.pixel(420, 42), lamp)) << "bt 5, uncovered";
    EXPECT_TRUE(is_grey(s.pixel(470, 60), label_grey)) << "Report";
}

TEST(render, lamp_caption_turns_to_its_on_colour_while_checked) {
    painted_window pw(1024, 768);
    _UI_ITEM* left = pw.ui.find_widget("bt l");
    auto has_colour = [](const gfx::surface& s, gfx::rect r, gfx::argb c) {
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x)
                if ((s.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF))
                    return true;
        return false;
    };
    const gfx::rect caption{204, 8, 30, 32};
    EXPECT_TRUE(has_colour(pw.paint_all(), caption, 0xFFFFFFFF));
    left->checked = 1;
    const gfx::surface& s = pw.paint({200, 4, 51, 41});
    EXPECT_TRUE(has_colour(s, caption, 0xFFFF0000));
    EXPECT_FALSE(has_colour(s, caption, 0xFFFFFFFF));
}

TEST(render, a_partial_paint_leaves_the_rest_of_the_composite_alone) {
    painted_window pw(1024, 768);
    const _UI_ITEM* report = pw.ui.find_widget("Report");
    auto report_pixels = [&](const gfx::surface& s) {
        std::vector<gfx::argb> row;
        for (int x = report->x; x < report->x + report->width; ++x)
            row.push_back(s.pixel(x, 50));
        return row;
    };
    const auto before = report_pixels(pw.paint_all());
    pw.ui.set_widget_text("Report", "1000");
    pw.ui.find_widget("xy")->fill_color = 0xFFFF0000;
    const gfx::surface& s = pw.paint({5, 5, 191, 71}); // the "xy" label only
    EXPECT_EQ(s.pixel(12, 72), 0xFFFF0000u);
    EXPECT_EQ(report_pixels(s), before) << "Report was not repainted";
    EXPECT_NE(report_pixels(pw.paint_all()), before);
}

// How many pixels of `within` the rectangles cover.
int covered(const std::vector<gfx::rect>& rects, const gfx::rect& within) {
    int n = 0;
    for (int y = within.y; y < within.bottom(); ++y)
        for (int x = within.x; x < within.right(); ++x)
            n += std::any_of(rects.begin(), rects.end(), [&](const gfx::rect& r) {
                return r.intersects({x, y, 1, 1});
            });
    return n;
}

// Paints `invalid` alone, then the whole window: how many pixels of `label` differ.
int pixels_a_partial_paint_misses(painted_window& pw, const std::vector<gfx::rect>& invalid,
                                  const gfx::rect& label) {
    std::vector<gfx::argb> partial;
    // The layers live as long as the window: an empty region leaves the last frame as it was.
    const gfx::surface& s = invalid.empty() ? pw.dlg.on_paint(std::vector<gfx::rect>{{0, 0, 0, 0}})
                                            : pw.dlg.on_paint(invalid);
    for (int y = label.y; y < label.bottom(); ++y)
        for (int x = label.x; x < label.right(); ++x)
            partial.push_back(s.pixel(x, y));
    const gfx::surface& whole = pw.paint_all();
    int differing = 0;
    std::size_t i = 0;
    for (int y = label.y; y < label.bottom(); ++y)
        for (int x = label.x; x < label.right(); ++x)
            differing += partial[i++] != whole.pixel(x, y);
    return differing;
}

// A counter that ticks repaints the glyphs that changed and no more, once each shape of its
// text (a sign, a digit more or less) has been painted, and the window then shows what
// painting it whole shows: the totals over a track that runs under their half-clear label, and
// "Report", centred and smoothed. A text of a shape not painted before repaints its label.
TEST(render, a_ticking_counter_repaints_only_its_changed_glyphs) {
    painted_window pw(1920, 1080);
    for (int x = 0; x < 300; x += 3)
        pw.dlg.mouse().track.append({x, 10 + (x * 7) % 90});
    mouse_counters c;
    c.cursor_pos = {960, 540};
    c.move_total_x = 60;
    c.move_total_y = 1234;
    pw.ui.set_widget_text("xy", counter_text(c));
    std::vector<std::pair<std::string, std::string>> steps; // label, text
    // x goes from 2 digits to 3 at the 10th step and back at the 13th.
    for (const int dx : {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, -4, -4, -4, -4}) {
        c.add_movement(dx, -3);
        c.move_cursor(2, 1, 1920, 1080);
        steps.emplace_back("xy", counter_text(c));
    }
    for (const char* rate : {"7993", "7999", "8000", "8000", "7960", "996", "1000", "998"})
        steps.emplace_back("Report", rate);

    pw.paint_all();
    pw.window.take_invalid();
    const auto zeroed = [](std::string t) {
        std::replace_if(
            t.begin(), t.end(), [](char ch) { return ch >= '1' && ch <= '9'; }, '0');
        return t;
    };
    std::map<std::string, std::string> shown;
    std::set<std::pair<std::string, std::string>> painted_shapes;
    for (const char* name : {"xy", "Report"}) {
        shown[name] = pw.ui.widget_text(name);
        painted_shapes.emplace(name, zeroed(shown[name]));
    }
    int partial_steps = 0, whole_steps = 0;
    for (const auto& [name, text] : steps) {
        const std::string before = std::exchange(shown[name], text);
        const _UI_ITEM* w = pw.ui.find_widget(name);
        const gfx::rect label{w->x, w->y, w->width + 1, w->height + 1};
        pw.ui.set_widget_text(name, text);
        const std::vector<gfx::rect> invalid = pw.window.take_invalid();
        const bool whole_label = invalid == std::vector<gfx::rect>{label};
        const bool known = text != before && painted_shapes.count({name, zeroed(text)}) > 0;
        EXPECT_NE(whole_label, known) << text;
        ++(whole_label ? whole_steps : partial_steps);
        for (const gfx::rect& r : invalid)
            EXPECT_EQ(gfx::intersect(r, label), r) << text;
        // The totals change a few glyphs of three lines; "Report"'s large digits fill most of
        // their label.
        if (known && zeroed(text) == zeroed(before)) {
            const int share = name == "xy" ? 3 : 1;
            EXPECT_LT(covered(invalid, label) * share, label.w * label.h) << text;
        }
        painted_shapes.emplace(name, zeroed(text));
        EXPECT_EQ(pixels_a_partial_paint_misses(pw, invalid, label), 0)
            << name << " showing " << text;
    }
    // 0 to 7993, 99 to 100 and 7960 to 996 are new shapes, 8000 again is no change; 996 to
    // 1000, 1000 to 998 and 100 back to 96 go between shapes painted before.
    EXPECT_EQ(whole_steps, 4);
    EXPECT_EQ(partial_steps, static_cast<int>(steps.size()) - 4);

    // Two texts before a frame (another batch came first): the frame repaints what either
    // changed.
    const _UI_ITEM* xy = pw.ui.find_widget("xy");
    c.add_movement(-1, 7);
    pw.ui.set_widget_text("xy", counter_text(c));
    c.add_movement(1, 2);
    pw.ui.set_widget_text("xy", counter_text(c));
    EXPECT_EQ(pixels_a_partial_paint_misses(pw, pw.window.take_invalid(),
                                            {xy->x, xy->y, xy->width + 1, xy->height + 1}),
              0);
}

// A text whose glyphs cannot be placed once (here a control character the font lacks) is drawn
// by Pango whole; its zeros-only sibling shares its layout, and must not leave places behind
// that would make the next digit repaint nothing.
TEST(render, a_text_drawn_the_ordinary_way_keeps_no_places) {
    painted_window pw(1920, 1080);
    const _UI_ITEM* w = pw.ui.find_widget("xy");
    const gfx::rect label{w->x, w->y, w->width + 1, w->height + 1};
    pw.paint_all();
    for (const char* text : {"lost \x01 3", "lost \x01 0", "lost \x01 4", "lost \x01 0"}) {
        pw.ui.set_widget_text("xy", text);
        EXPECT_EQ(pixels_a_partial_paint_misses(pw, pw.window.take_invalid(), label), 0) << text;
    }
}

// ---- the track --------------------------------------------------------------------------

class track : public ::testing::Test {
  protected:
    const gfx::surface& paint_points(std::initializer_list<gfx::point> pts) {
        for (gfx::point p : pts)
            pw.dlg.mouse().track.append(p);
        return pw.paint_all();
    }
    static constexpr gfx::point lift = track_store::lift;
    painted_window pw{1024, 768};
};

TEST_F(track, a_lift_first_draws_nothing_and_a_lone_point_is_a_dot) {
    const gfx::surface& s = paint_points({lift, lift, {120, 220}, lift});
    EXPECT_EQ(s.pixel(120, 220), 0xFFFF0000u);
    EXPECT_TRUE(is_grey(s.pixel(123, 220), 0));
    EXPECT_EQ((s.pixel(0, 0) >> 16) & 0xFF, s.pixel(0, 0) & 0xFF) << "the lift draws nothing";
    EXPECT_EQ(pw.dlg.mouse().track.drawn, 4);
}

TEST_F(track, segments_join_points_and_keep_their_colour) {
    paint_points({{110, 220}, {190, 220}});
    pw.dlg.mouse().track.colour = 0xFF0000FF;
    const gfx::surface& s = paint_points({{190, 280}});
    EXPECT_EQ(s.pixel(165, 220), 0xFFFF0000u);
    EXPECT_EQ(s.pixel(165, 221), 0xFFFF0000u) << "3 pixels wide";
    EXPECT_EQ(s.pixel(190, 260), 0xFF0000FFu) << "the later segment takes the new colour";
}

TEST_F(track, marks_show_on_every_point_but_the_newest_of_a_stroke) {
    pw.dlg.mouse().track_marks = 1;
    const gfx::surface& s = paint_points({{110, 220}, {160, 220}, {160, 280}});
    EXPECT_EQ(s.pixel(110, 220), 0xFFFFFFFFu);
    EXPECT_EQ(s.pixel(160, 220), 0xFFFFFFFFu);
    EXPECT_NE(s.pixel(160, 280), 0xFFFFFFFFu);
    const gfx::surface& after = paint_points({lift});
    EXPECT_EQ(after.pixel(160, 280), 0xFFFFFFFFu) << "the stroke's end gets its mark";
}

TEST_F(track, a_reset_restores_the_background) {
    paint_points({{110, 220}, {190, 220}});
    track_store& t = pw.dlg.mouse().track;
    {
        std::lock_guard lk(t.lock);
        t.points.clear();
    }
    t.drawn = 0;
    t.reset = 1;
    EXPECT_TRUE(is_grey(pw.paint_all().pixel(165, 220), 0));
}

// Whatever is drawn on the track layer reaches the screen: strokes that end a pass or more
// after their last point (the pen lifted later, as a hand lifts it), lone dots, marks on and
// off, generated at random. After each pass the window paints only what it was told changed,
// as it does running; the screen is then what a full repaint of the same state shows.
TEST_F(track, what_a_partial_paint_shows_is_what_a_full_repaint_shows) {
    std::mt19937 random(42);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const gfx::rect area{0, 0, 1024, 700};
    mouse_test& mouse = pw.dlg.mouse();
    const auto paint_told = [&] {
        const std::vector<gfx::rect> told = pw.window.take_invalid();
        return &(told.empty() ? pw.dlg.on_paint(std::vector<gfx::rect>{{0, 0, 0, 0}})
                              : pw.dlg.on_paint(told));
    };
    pw.paint_all();
    pw.window.take_invalid();
    gfx::point at{500, 300};
    int differing_steps = 0;
    for (int step = 0; step < 120; ++step) {
        mouse.track_marks = step % 40 < 20 ? 0 : 1;
        // A few points of a stroke, sometimes the pen lifted (at once or passes later), now
        // and then a lone click.
        for (int k = pick(4); k > 0; --k) {
            at = {std::clamp(at.x + pick(61) - 30, 10, 1010),
                  std::clamp(at.y + pick(61) - 30, 10, 690)};
            mouse.track.append(at);
        }
        if (pick(4) == 0)
            mouse.track.append(lift);
        if (pick(10) == 0) {
            mouse.track.append({pick(1000) + 10, pick(680) + 10});
            mouse.track.append(lift);
        }
        paint_told();                        // the frame that draws the new points on the layer
        mouse.reveal_track(true, pw.window); // the animation pass that tells the window
        const gfx::surface& shown = *paint_told();
        std::vector<gfx::argb> partial;
        partial.reserve(static_cast<std::size_t>(area.w * area.h));
        for (int y = area.y; y < area.bottom(); ++y)
            for (int x = area.x; x < area.right(); ++x)
                partial.push_back(shown.pixel(x, y));
        const gfx::surface& whole = pw.paint_all();
        pw.window.take_invalid();
        int differing = 0;
        std::size_t i = 0;
        for (int y = area.y; y < area.bottom(); ++y)
            for (int x = area.x; x < area.right(); ++x)
                differing += partial[i++] != whole.pixel(x, y);
        differing_steps += differing > 0;
        EXPECT_EQ(differing, 0) << "step " << step;
        if (differing_steps > 3)
            break;
    }
}

// ---- overlays ---------------------------------------------------------------------------

TEST(render, ball_shows_while_the_wheel_is_active) {
    painted_window pw(1024, 768);
    mouse_test& mouse = pw.dlg.mouse();
    EXPECT_EQ(mouse.ball_x, 512 - 24);
    EXPECT_EQ(mouse.ball_y, 384 - 24);
    const gfx::argb idle = pw.paint_all().pixel(512, 384);
    mouse.wheel_idle_countdown = 10;
    const gfx::argb shown = pw.paint_all().pixel(512 - 14, 384 - 4);
    EXPECT_FALSE(is_grey(shown, (idle >> 8) & 0xFF, 10)) << std::hex << shown;
}

TEST(render, notice_box_fades_over_its_last_ten_ticks) {
    painted_window pw(1024, 768);
    maker_notice& notice = pw.dlg.notice();
    notice.show("DPI 1600");
    EXPECT_EQ(notice.countdown, 280);
    const int x = 512 - 300 + 4, y = 384 - 50 + 4; // a corner of the box, clear of its text
    for (const auto& [countdown, alpha] : {std::pair{11, 200}, {10, 200}, {5, 100}, {1, 20}}) {
        notice.countdown = countdown;
        EXPECT_TRUE(is_grey(pw.paint_all().pixel(x, y), over_black(0x20, alpha), 1)) << countdown;
    }
    notice.countdown = 0;
    EXPECT_TRUE(is_grey(pw.paint_all().pixel(x, y), 0));
}

TEST(render, keyboard_picture_lights_held_keys_while_the_view_is_on) {
    painted_window pw(1024, 768);
    ASSERT_EQ(pw.keys.key_count, 3);
    ASSERT_NE(pw.ui.find_widget("bt kb"), nullptr);
    const int ax = 100 + 50 + 3, ay = 500 + 3; // inside key "A", off its caption
    EXPECT_TRUE(is_grey(pw.paint_all().pixel(ax, ay), 0)) << "hidden while the test is off";
    pw.dlg.keyboard().picture_shown = 1;
    EXPECT_TRUE(is_grey(pw.paint_all().pixel(ax, ay), 0x40));
    EXPECT_TRUE(is_grey(pw.paint_all().pixel(100 + 45, ay), 0)) << "between the keys";
    pw.keys.keys[1].down = 1;
    EXPECT_EQ(pw.paint_all().pixel(ax, ay), 0xFFFFFFFFu);
}

TEST(render, a_chattering_key_keeps_a_warning_edge_and_stays_white_while_held) {
    painted_window pw(1024, 768);
    pw.dlg.keyboard().picture_shown = 1;
    pw.dlg.keyboard().mark_chatter(30, 1); // A
    pw.keys.keys[1].down = 1;
    const gfx::surface& s = pw.paint_all();
    const gfx::argb edge = s.pixel(150 + 1, 500 + 20), inside = s.pixel(150 + 20, 500 + 3);
    EXPECT_EQ(edge, 0xFFFF6000u) << "the edge of A";
    EXPECT_EQ(inside, 0xFFFFFFFFu) << "A is held: still white inside";
    EXPECT_TRUE(is_grey(s.pixel(100 + 1, 500 + 20), 0x40)) << "Esc has no edge";
    EXPECT_NE(pw.ui.widget_text("keyscan").find("Chatter: A (1 keys)"), std::string::npos);
    pw.dlg.tests().reset_tests();
    EXPECT_TRUE(is_grey(pw.paint_all().pixel(150 + 1, 500 + 20), 0x40)) << "gone with the reset";
}

TEST(render, keys_outside_the_window_are_not_drawn) {
    painted_window pw(1024, 768);
    pw.keys.key_count = 2;
    pw.keys.keys[0] = key_record{"far", -100000, -100000, 50, 50, 1};
    pw.keys.keys[1] = key_record{"huge", 0, 0, 2000000000, 2000000000, 2};
    pw.keys.keys[1].down = 1;
    pw.dlg.keyboard().picture_shown = 1;
    EXPECT_TRUE(is_grey(pw.paint_all().pixel(310, 310), 0));
}

// ---- lists and labels -------------------------------------------------------------------

TEST(render, mode_list_shows_title_selection_heading_and_end_row) {
    painted_window pw(1024, 768);
    pw.ui.set_current_page(2);
    _UI_ITEM* list = pw.ui.find_widget("test list");
    const int x = list->x, y = list->y, rh = list->row_height;
    const gfx::surface& s = pw.paint_all();
    EXPECT_EQ(s.pixel(x + 5, y + 3), 0xFFA0A0A0u) << "title bar, not focused";
    EXPECT_TRUE(is_grey(s.pixel(x + 9, y + 32 + 17), 0x40)) << "arrow of the selected row 0";
    EXPECT_EQ(s.pixel(x + 12, y + 32 + rh + 3), 0xFFD4D4D4u) << "heading bar of row 1";
    EXPECT_EQ(s.pixel(x + 9, y + 32 + 3 * rh + 17), 0xFFFFFFFFu) << "no arrow on the end row";

    pw.ui.focused = list;
    EXPECT_EQ(pw.paint_all().pixel(x + 5, y + 3), 0xFF8D9EB9u) << "focused title bar";
    EXPECT_TRUE(is_grey(pw.paint_all().pixel(10 + 5, 160 + 3), 0)) << "page 3 list hidden";
}

TEST(render, disabled_label_is_drawn_at_half_opacity) {
    painted_window pw(1024, 768);
    pw.ui.create_label("probe", -1, "", 600, 600, 0, 40, 40, 0xFFFFFFFF, 0xFFFF0000, 0, 1, 0, "");
    const gfx::argb p = pw.paint_all().pixel(620, 620);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 2);
    EXPECT_EQ(p & 0xFFFF, 0u);
}

TEST(render, hidden_widgets_and_other_pages_are_not_drawn) {
    painted_window pw(1024, 768);
    pw.ui.set_widget_visible("xy", 0);
    EXPECT_TRUE(is_grey(pw.paint_all().pixel(12, 72), 0));
}

} // namespace

// The timing page through the window: reports drawn as dots on the interval axis; V shows the
// counts view, where y goes orange; the arrow keys zoom and pan.
// On every screen from 720 to 2160 lines, in both languages and all three views, each text of
// the Timing page has the room its measured size needs: the title whole and the keys below it,
// the axis labels with their units, the caption under the tick labels, every figure inside its
// column, a long line broken at its blanks and nothing of it lost. The busy capture has every
// line the figures can have: keys, straightened strokes, and most reports in batches.
TEST(render, the_timing_page_is_laid_out_from_its_measured_text) {
    const auto feed = [](painted_window& pw, bool busy) {
        mouse_packet m;
        m.device = 1;
        m.dx = 3;
        std::uint64_t t = 5'000'000;
        for (int i = 0; i < 2000; ++i)
            pw.dlg.on_raw_input({0, m, t += i % 100 == 99 ? 9000 : 1000});
        if (!busy)
            return t;
        for (int stroke = 0; stroke < 5; ++stroke) { // 300 counts along x, y never moving
            t += 200'000;
            for (int i = 0; i < 100; ++i)
                pw.dlg.on_raw_input({0, m, t += 1000});
        }
        for (const int code : {0x1E, 0x30, 0x2E}) {
            key_packet k;
            k.device = 2;
            k.make_code = static_cast<std::uint16_t>(code);
            k.vkey = 'A';
            k.message = key_message::keydown;
            k.flags = key_flag::make;
            pw.dlg.on_raw_input({0, k, t += 50'000});
            k.message = key_message::keyup;
            k.flags = key_flag::brk;
            pw.dlg.on_raw_input({0, k, t += 50'000});
        }
        for (int i = 0; i < 3000; ++i) // read in batches: no time of their own
            pw.dlg.on_raw_input({0, m, 0});
        return t;
    };
    for (const bool busy : {false, true})
        for (const auto& [w, h] :
             {std::pair{1280, 720}, {1366, 768}, {1920, 1080}, {2560, 1440}, {3840, 2160}})
            for (const int language : {1033, 1028}) {
                SCOPED_TRACE(testing::Message()
                             << w << "x" << h << " language " << language << (busy ? " busy" : ""));
                painted_window pw(w, h, language);
                std::uint64_t t = feed(pw, busy);
                timing_page& page = pw.dlg.timing_page();
                const gfx::font_table& fonts = page.fonts();
                if (const char* dir = std::getenv("TESTAP_SCREENSHOT_DIR")) {
                    _UI_ITEM* toggle = pw.ui.find_widget("bt timing");
                    toggle->checked = 1;
                    pw.dlg.dispatch_command(0, toggle, command_id::timing_page);
                    std::string png;
                    if (pw.paint_all().png(png))
                        std::ofstream(std::string(dir) + "/timing-" + std::to_string(h) + "-" +
                                          std::to_string(language) + (busy ? "-busy" : "") + ".png",
                                      std::ios::binary)
                            << png;
                }
                for (int view = 0; view < 3; ++view) {
                    const timing_layout l = page.layout();
                    const auto fits = [&](std::string_view what, int font, const gfx::rect& box) {
                        const gfx::extent e = gfx::measure_text(what, fonts, font);
                        return e.w <= box.w && e.h <= box.h;
                    };
                    const timing_view& shown = pw.dlg.timing_view_shown();
                    EXPECT_TRUE(fits(timing_heading(shown, window_texts(), ""), 1, l.title));
                    EXPECT_TRUE(fits(timing_hint(window_texts()), 0, l.hint));
                    EXPECT_GE(l.hint.y, l.title.bottom());
                    EXPECT_GT(l.plot.y, l.hint.bottom());
                    for (const char* label : {"125 us", "100 ms", "-8888/s"})
                        EXPECT_TRUE(fits(label, 0, {0, 0, l.label_w, l.line_h})) << label;
                    EXPECT_GE(l.plot.x - 8 - l.label_w, page.area().x) << "the labels inside";
                    // Tick labels, then the caption, both inside the page.
                    EXPECT_LE(l.plot.bottom() + 4 + 2 * l.line_h, page.area().bottom());
                    // Every figure inside its column, the columns inside the page and clear of
                    // the plot and the histogram; broken lines put together give the figures.
                    ASSERT_EQ(l.figure_columns.size(), l.column_areas.size());
                    std::string all;
                    for (std::size_t c = 0; c < l.figure_columns.size(); ++c) {
                        EXPECT_TRUE(fits(l.figure_columns[c], 2, l.column_areas[c]))
                            << l.figure_columns[c];
                        EXPECT_EQ(intersect(l.column_areas[c], page.area()), l.column_areas[c]);
                        EXPECT_FALSE(l.column_areas[c].intersects(l.plot));
                        if (l.bars.w > 0) {
                            EXPECT_FALSE(l.column_areas[c].intersects(l.bars));
                        }
                        all += (all.empty() ? "" : "\n") + l.figure_columns[c];
                    }
                    for (std::size_t at; (at = all.find("\n  ")) != std::string::npos;)
                        all.replace(at, 3, " ");
                    EXPECT_EQ(all, page.shown_figures().text);
                    if (busy) {
                        EXPECT_NE(all.find(language == 1033 ? "batches" : "成批"),
                                  std::string::npos);
                    }
                    key_packet v;
                    v.device = 2;
                    v.vkey = 'V';
                    v.make_code = 0x2F;
                    _UI_ITEM* toggle = pw.ui.find_widget("bt timing");
                    toggle->checked = 1;
                    pw.dlg.dispatch_command(0, toggle, command_id::timing_page);
                    pw.dlg.on_raw_input({0, v, t += 1000});
                }
            }
}

// Any text of the figures, as a translation may write it (blanks doubled, at the end, at the
// start, a word longer than the column), is broken into lines no wider than their column, or
// a word alone, and none is lost, at every width of the page.
TEST(render, the_timing_figures_break_any_text_at_any_width) {
    painted_window pw(1280, 720);
    const gfx::font_table& fonts = pw.dlg.timing_page().fonts();
    timing_figures figures;
    figures.text = "Reports: 5\n  Mean rate: not given,  most reports (3000 of 5500) came in  "
                   "batches with one time for all  \nLost: 0 \nA-word-far-longer-than-any-"
                   "column-of-figures-could-ever-hold-on-a-page\n\nend";
    std::string words;
    for (std::istringstream in(figures.text); in;) {
        std::string w;
        in >> w;
        words += w;
    }
    for (int w = 300; w <= 1400; w += 7) {
        SCOPED_TRACE(w);
        const timing_layout l =
            lay_out_timing_view({0, 0, w, 500}, fonts, window_texts(), figures, timing_view{});
        std::string kept;
        for (std::size_t c = 0; c < l.figure_columns.size(); ++c) {
            std::istringstream lines(l.figure_columns[c]);
            for (std::string line; std::getline(lines, line);) {
                const bool one_word =
                    line.find(' ', line.find_first_not_of(' ')) == std::string::npos;
                EXPECT_TRUE(one_word || gfx::measure_text(line, fonts, 2).w <= l.column_areas[c].w)
                    << line;
            }
            for (std::istringstream in(l.figure_columns[c]); in;) {
                std::string word;
                in >> word;
                kept += word;
            }
        }
        EXPECT_EQ(kept, words);
    }
}

TEST(render, the_timing_page_shows_the_reports_and_follows_its_keys) {
    painted_window pw(1920, 1080);
    mouse_packet m;
    m.device = 1;
    m.dx = 3;
    m.dy = -2;
    std::uint64_t t = 5'000'000;
    for (int i = 0; i < 3000; ++i)
        pw.dlg.on_raw_input({0, m, t += 1000});
    _UI_ITEM* toggle = pw.ui.find_widget("bt timing");
    ASSERT_NE(toggle, nullptr);
    toggle->checked = 1;
    pw.dlg.dispatch_command(0, toggle, command_id::timing_page);
    const auto count_colour = [&](gfx::argb colour) {
        const gfx::surface& s = pw.paint_all();
        int n = 0;
        for (int y = 0; y < 1080; y += 2)
            for (int x = 0; x < 1920; x += 2)
                n += (s.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
        return n;
    };
    EXPECT_GT(count_colour(0xFF40C0FF), 100) << "the reports at 1 ms";
    EXPECT_EQ(count_colour(0xFFFFA040), 0);
    key_packet v;
    v.device = 2;
    v.vkey = 'V';
    v.make_code = 0x2F;
    pw.dlg.on_raw_input({0, v, t + 1000});
    EXPECT_GT(count_colour(0xFFFFA040), 100) << "the counts view draws y in orange";
    v.vkey = 0x26; // Up: zoom in
    pw.dlg.on_raw_input({0, v, t + 2000});
    EXPECT_DOUBLE_EQ(pw.dlg.timing_view_shown().span_us, 5e6);
}

// A new resolution lays the window out again as a fresh start at that size would, every widget
// in the same place; the unit under test, its counts and the page shown stay, and what the
// window is told to repaint shows it as a full repaint does.
TEST(render, a_new_screen_size_lays_the_window_out_again) {
    const struct {
        int from_w, from_h, to_w, to_h;
    } changes[] = {{1920, 1080, 1280, 720}, {1280, 720, 2560, 1440}, {1024, 768, 1920, 1080}};
    for (const auto& c : changes) {
        SCOPED_TRACE(testing::Message()
                     << c.from_w << "x" << c.from_h << " to " << c.to_w << "x" << c.to_h);
        painted_window pw(c.from_w, c.from_h);
        mouse_packet m;
        m.device = 1;
        m.dx = 4;
        m.dy = 1;
        std::uint64_t t = 5'000'000;
        for (int i = 0; i < 300; ++i)
            pw.dlg.on_raw_input({0, m, t += 1000});
        m.dx = m.dy = 0;
        m.button_flags = mouse_flag::left_down;
        pw.dlg.on_raw_input({0, m, t += 1000});
        m.button_flags = mouse_flag::left_up;
        pw.dlg.on_raw_input({0, m, t += 1000});
        _UI_ITEM* timing = pw.ui.find_widget("bt timing");
        timing->checked = 1;
        pw.dlg.dispatch_command(0, timing, command_id::timing_page);
        pw.paint_all();
        const long long moved = pw.dlg.mouse().counters.move_total_x;
        const std::uint64_t unit = pw.dlg.unit().unit_number();

        pw.window.take_invalid();
        pw.dlg.on_screen_changed(c.to_w, c.to_h);
        // What the window is told to repaint shows the new layout whole.
        const std::vector<gfx::rect> told = pw.window.take_invalid();
        const gfx::surface& partial =
            pw.dlg.on_paint(told.empty() ? std::vector<gfx::rect>{{}} : told);
        ASSERT_EQ(partial.width(), c.to_w);
        ASSERT_EQ(partial.height(), c.to_h);
        std::vector<gfx::argb> shown;
        for (int y = 0; y < c.to_h; y += 3)
            for (int x = 0; x < c.to_w; x += 3)
                shown.push_back(partial.pixel(x, y));
        painted_window fresh(c.to_w, c.to_h);
        for (const auto& [bucket, name] : fresh.ui.registry_layout()) {
            const _UI_ITEM* a = pw.ui.find_widget(name);
            const _UI_ITEM* b = fresh.ui.find_widget(name);
            ASSERT_NE(a, nullptr) << name;
            EXPECT_EQ((gfx::rect{a->x, a->y, a->width, a->height}),
                      (gfx::rect{b->x, b->y, b->width, b->height}))
                << name;
        }
        EXPECT_EQ(pw.dlg.timing_page().area(), fresh.dlg.timing_page().area());
        EXPECT_EQ(pw.dlg.log_page().area(), fresh.dlg.log_page().area());
        EXPECT_EQ(pw.dlg.mouse().counters.move_total_x, moved);
        EXPECT_EQ(pw.dlg.unit().unit_number(), unit);
        EXPECT_EQ(pw.ui.current_page(), page_id::timing);
        const _UI_ITEM* quit = pw.ui.find_widget("bt close");
        EXPECT_LE(quit->x + quit->width, c.to_w) << "Quit on the screen";

        const gfx::surface& again = pw.paint_all();
        std::size_t i = 0, differing = 0;
        for (int y = 0; y < c.to_h; y += 3)
            for (int x = 0; x < c.to_w; x += 3)
                differing += shown[i++] != again.pixel(x, y);
        EXPECT_EQ(differing, 0u);
    }
}
