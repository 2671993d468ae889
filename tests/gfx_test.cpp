// The drawing layer, the same tests on every backend: fonts and their fall-backs, text that
// keeps to whole lines, dashed lines on whole pixels, clips, and the pixel blocks, images and
// copies that the paint cycle blends.
#include "platform/gfx.h"
#include "res/resources.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Whether any pixel in the box is lighter than mid-grey in its blue.
bool inked(const gfx::surface& s, const gfx::rect& box) {
    for (int y = box.y; y < box.bottom(); ++y)
        for (int x = box.x; x < box.right(); ++x)
            if ((s.pixel(x, y) & 0xFF) > 128)
                return true;
    return false;
}

TEST(fonts, missing_families_fall_back) {
    const gfx::font_face faces[] = {{"No Such Family 123", 12}, {"monospace", 16}, {"Arial", 20}};
    gfx::font_table fonts(faces);
    // Every face has a font that draws, whatever the system has installed.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(fonts.at(i), nullptr) << i;
        EXPECT_FALSE(fonts.family(i).empty()) << i;
        gfx::surface s(120, 40);
        gfx::canvas g(s);
        g.draw_text("Track", {0, 0, 120, 40}, {&fonts, i, 0xFFFFFFFF});
        EXPECT_TRUE(inked(s, {0, 0, 120, 40})) << fonts.family(i);
    }
    EXPECT_FALSE(gfx::family_installed("No Such Family 123"));
    EXPECT_EQ(fonts.at(11), nullptr);
    EXPECT_EQ(fonts.at(-1), nullptr);
}

// Chinese in a face that has no Chinese (Arial, Tahoma, Arial Black: the window's own) is drawn
// in real glyphs, not in the boxes of missing ones: two characters look different, as boxes
// would not, and a Latin text keeps the face's family. Under Wine the first of Windows'
// Traditional Chinese families is missing, so a later one is chosen.
TEST(fonts, chinese_in_a_latin_face_falls_back_to_a_family_that_has_it) {
    const gfx::font_face faces[] = {{"Arial", 40}, {"Tahoma", 40}, {"Arial Black", 40}};
    gfx::font_table fonts(faces);
    const auto drawn = [&](const char* text, int index) {
        gfx::surface s(60, 60);
        gfx::canvas g(s);
        g.fill_rect({0, 0, 60, 60}, 0xFF000000);
        g.draw_text(text, {0, 0, 60, 60}, {&fonts, index, 0xFFFFFFFF});
        std::vector<gfx::argb> pixels;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                pixels.push_back(s.pixel(x, y));
        return pixels;
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fonts.family_for("Report 7993", i), fonts.family(i));
        const std::string chinese_family = fonts.family_for("測試", i);
        EXPECT_TRUE(gfx::family_installed(chinese_family)) << chinese_family;
        if (!gfx::family_installed("Microsoft JhengHei")) {
            EXPECT_NE(chinese_family, "Microsoft JhengHei");
        }
        const auto first = drawn("測", i), second = drawn("試", i);
        EXPECT_NE(first, second) << "測 and 試 look the same in " << chinese_family;
        EXPECT_NE(first, drawn("", i)) << "nothing drawn of 測 in " << chinese_family;
        EXPECT_GT(gfx::measure_text("測試", fonts, i).w, 40) << chinese_family;
    }
}

TEST(text, only_whole_lines_that_fit_are_drawn) {
    const gfx::font_face faces[] = {{"sans-serif", 20}};
    gfx::font_table fonts(faces);
    gfx::surface s(200, 100);
    gfx::canvas g(s);
    g.fill_rect({0, 0, 200, 100}, 0xFF000000);
    const gfx::text_style white{&fonts, 0, 0xFFFFFFFF, gfx::align::start, gfx::align::start, false};
    // Two lines in a box one and a half lines high: only the first is drawn.
    g.draw_text("MMMM\r\nMMMM", {0, 0, 200, 36}, white);
    EXPECT_TRUE(inked(s, {0, 0, 200, 24}));
    EXPECT_FALSE(inked(s, {0, 24, 200, 76}));
    // A missing font draws nothing.
    g.draw_text("MMMM", {0, 50, 200, 50}, {&fonts, 5, 0xFFFFFFFF});
    EXPECT_FALSE(inked(s, {0, 24, 200, 76}));
}

#ifndef _WIN32
// (The Cairo backend's; the other backend hands the shape to the window system's own rounded
// regions.) The round clip takes exactly the pixels whose centres lie inside the rounded
// rectangle, for corners of every size, elliptical ones and ones wider than the box among them.
TEST(gfx_clips, a_round_clip_takes_the_pixels_whose_centres_are_inside) {
    const struct {
        int w, h, ew, eh;
    } shapes[] = {{84, 40, 4, 4},  {190, 70, 4, 4}, {30, 30, 12, 12}, {140, 36, 6, 6},
                  {21, 9, 24, 24}, {50, 30, 12, 4}, {7, 50, 40, 9}};
    for (const auto& shape : shapes) {
        gfx::surface s(shape.w + 4, shape.h + 4);
        gfx::canvas g(s);
        g.set_clip_round_rect(2, 2, 2 + shape.w, 2 + shape.h, shape.ew, shape.eh);
        g.fill_rect({0, 0, shape.w + 4, shape.h + 4}, 0xFFFFFFFF);
        const double rx = std::min(shape.ew / 2.0, shape.w / 2.0);
        const double ry = std::min(shape.eh / 2.0, shape.h / 2.0);
        const auto inside = [&](int px, int py) {
            const double x = px - 2 + 0.5, y = py - 2 + 0.5;
            if (x < 0 || y < 0 || x > shape.w || y > shape.h)
                return false;
            const double dx = x < rx ? rx - x : x > shape.w - rx ? x - (shape.w - rx) : 0;
            const double dy = y < ry ? ry - y : y > shape.h - ry ? y - (shape.h - ry) : 0;
            return (dx / rx) * (dx / rx) + (dy / ry) * (dy / ry) <= 1;
        };
        int wrong = 0;
        for (int y = 0; y < shape.h + 4; ++y)
            for (int x = 0; x < shape.w + 4; ++x)
                wrong += (s.pixel(x, y) == 0xFFFFFFFFu) != inside(x, y);
        EXPECT_EQ(wrong, 0) << shape.w << "x" << shape.h << " corners " << shape.ew << "x"
                            << shape.eh;
    }
}

// The counter with every digit one higher (9 becomes 1, so that no digit is left a '0').
std::string next_value(std::string text) {
    for (char& c : text)
        if (c >= '0' && c <= '9')
            c = c == '9' ? '1' : static_cast<char>(c + 1);
    return text;
}

// (The Cairo backend's way; the other backend draws every text whole.)
// Counters are drawn from the layout of their text with every digit a '0' and the real digits'
// glyphs put in. The first line must come out pixel for pixel as Pango draws the text itself:
// a second line with a non-ASCII space sends the same first line the ordinary way.
TEST(text, counters_look_as_pango_draws_them) {
    const gfx::font_face faces[] = {
        {"sans-serif", 20}, {"monospace", 14}, {"Arial", 16}, {"Tahoma", 12}};
    gfx::font_table fonts(faces);
    // Each counter twice: its first value places the glyphs, the next reuses them.
    std::vector<std::string> counters = {"1739", "X:1739   Y:596", "x:-42  y:98765", "W:8   T:-1"};
    for (std::size_t i = 0; i < 4; ++i)
        counters.push_back(next_value(counters[i]));
    const std::uint64_t quick_before = gfx::texts_drawn_with_own_digits();
    for (int font = 0; font < 4; ++font)
        for (const gfx::align h : {gfx::align::start, gfx::align::center}) {
            for (const std::string& text : counters) {
                const gfx::text_style style{&fonts, font, 0xFFFFFFFF, h, gfx::align::start, false};
                gfx::surface quick(260, 60), ordinary(260, 60);
                gfx::canvas q(quick), o(ordinary);
                q.fill_rect({0, 0, 260, 60}, 0xFF000000);
                o.fill_rect({0, 0, 260, 60}, 0xFF000000);
                q.draw_text(text + "\r\n ", {0, 0, 260, 60}, style);
                o.draw_text(text + "\r\n\u2009", {0, 0, 260, 60}, style);
                int differing = 0;
                for (int y = 0; y < 28; ++y)
                    for (int x = 0; x < 260; ++x)
                        differing += quick.pixel(x, y) != ordinary.pixel(x, y);
                EXPECT_EQ(differing, 0) << text << " in font " << font;
                EXPECT_TRUE(inked(quick, {0, 0, 260, 28})) << text;
            }
        }
    // The comparison means something only if the quick way was taken.
    EXPECT_EQ(gfx::texts_drawn_with_own_digits() - quick_before, 4u * 2u * 8u);
}
#endif

// A frame that repaints a digit draws only the glyphs that can reach its region: every
// one-pixel column and row of a counter, painted alone, comes out as the whole text has it,
// the edges of each glyph's ink and smoothing included.
TEST(text, a_counter_painted_a_line_at_a_time_matches_its_whole_draw) {
    const gfx::font_face faces[] = {{"sans-serif", 20}, {"serif", 17}};
    gfx::font_table fonts(faces);
    // Room for the first line and part of the second, which the kept lines' clip hides.
    constexpr int w = 200, h = 36;
    const gfx::rect box{0, 0, w, h};
    for (int font = 0; font < 2; ++font) {
        const gfx::text_style style{&fonts, font, 0xFFFFFFFF, gfx::align::start, gfx::align::center,
                                    false};
        const std::string text = "X:1739 Wy:-596\nX:2840 Wy:-607";
        gfx::surface whole(w, h);
        {
            gfx::canvas g(whole);
            g.fill_rect(box, 0xFF000000);
            g.draw_text(text, box, style);
        }
        std::vector<gfx::rect> lines;
        for (int x = 0; x < w; ++x)
            lines.push_back({x, 0, 1, h});
        for (int y = 0; y < h; ++y)
            lines.push_back({0, y, w, 1});
        int wrong = 0;
        [[maybe_unused]] const std::uint64_t quick_before = gfx::texts_drawn_with_own_digits();
        for (const gfx::rect& line : lines) {
            gfx::surface part(w, h);
            gfx::canvas g(part);
            g.set_base_clip(std::span(&line, 1));
            g.fill_rect(box, 0xFF000000);
            g.draw_text(text, box, style);
            for (int y = line.y; y < line.bottom(); ++y)
                for (int x = line.x; x < line.right(); ++x)
                    wrong += part.pixel(x, y) != whole.pixel(x, y);
        }
        EXPECT_EQ(wrong, 0) << "font " << font;
        EXPECT_TRUE(inked(whole, box));
#ifndef _WIN32
        // Cairo's counters skip the glyphs a region cannot reach: that way was taken.
        EXPECT_EQ(gfx::texts_drawn_with_own_digits() - quick_before, lines.size()) << font;
#endif
    }
}

// A one-pixel dash-dot line shows whole pixels on and off, dash (3), gap, dot, gap, in either
// direction, the last pixel included; the backdrop's grid and the list separators use it.
TEST(gfx_lines, a_dash_dot_line_shows_its_gaps_on_whole_pixels) {
    const struct {
        const char* what;
        gfx::point from, to;
        bool vertical;
    } lines[] = {{"left to right", {0, 5}, {12, 5}, false},
                 {"top to bottom", {5, 0}, {5, 12}, true},
                 {"right to left", {12, 5}, {0, 5}, false}};
    for (const auto& l : lines) {
        gfx::surface s(16, 16);
        gfx::canvas g(s);
        g.fill_rect({0, 0, 16, 16}, 0xFF000000);
        g.line(l.from, l.to, 0xFFFFFFFF, 1, gfx::dash::dash_dot, false);
        std::string seen;
        for (int i = 0; i <= 12; ++i) {
            const gfx::argb p = l.vertical ? s.pixel(5, i) : s.pixel(i, 5);
            seen += p == 0xFFFFFFFF ? '#' : p == 0xFF000000 ? '.' : '?';
        }
        const std::string from_start = "###.#.###.#.#";
        const std::string expected =
            l.from.x > l.to.x ? std::string(from_start.rbegin(), from_start.rend()) : from_start;
        EXPECT_EQ(seen, expected) << l.what;
    }
}

// The round clip is the window system's rounded region: corners out, edges and middle in,
// right and bottom exclusive; the base clip bounds it.
TEST(gfx_clips, round_and_base_clips_bound_what_is_drawn) {
    gfx::surface s(40, 40);
    gfx::canvas g(s);
    const gfx::rect base[] = {{0, 0, 40, 20}};
    g.set_base_clip(base);
    g.set_clip_round_rect(0, 0, 30, 30, 12, 12);
    g.fill_rect({0, 0, 40, 40}, 0xFFFFFFFF);
    EXPECT_EQ(s.pixel(0, 0), 0u) << "corner";
    EXPECT_EQ(s.pixel(15, 0), 0xFFFFFFFFu) << "top edge";
    EXPECT_EQ(s.pixel(15, 10), 0xFFFFFFFFu) << "middle";
    EXPECT_EQ(s.pixel(30, 10), 0u) << "right of the region";
    EXPECT_EQ(s.pixel(15, 25), 0u) << "below the base clip";
    g.reset_clip();
    g.fill_rect({0, 0, 40, 40}, 0xFF0000FF);
    EXPECT_EQ(s.pixel(39, 19), 0xFF0000FFu);
    EXPECT_EQ(s.pixel(39, 20), 0u);
}

// A frame repaints only its region, and a clip that would cut nothing from it is not set
// again: within the region every pixel comes out as a paint of the whole surface has it, and
// nothing outside the region changes, whether the region lies clear of the rounded corners,
// on one of them, across a clip's edge or on the surface's edge.
TEST(gfx_clips, a_small_region_paints_as_the_whole_surface_does_within_it) {
    constexpr int w = 80, h = 60;
    const gfx::rect whole{0, 0, w, h};
    std::vector<std::uint32_t> pattern(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    gfx::surface backdrop(w, h), stripes(w, h);
    gfx::canvas(backdrop).draw_pixels(0, 0, w, h, pattern.data());
    for (int x = 0; x < w; x += 2)
        gfx::canvas(stripes).fill_rect({x, 0, 1, h}, 0xFF0000FF);
    // As the painters go: one clip after another, the copy under the second.
    const auto scene = [&](gfx::canvas& g) {
        g.copy_from(backdrop, whole);
        g.set_clip_round_rect(10, 10, 70, 50, 16, 16);
        g.fill_rect(whole, 0xC0FFFFFF);
        g.set_clip_rect({20, 20, 40, 20});
        g.fill_rect(whole, 0x80FF0000);
        g.copy_from(stripes, {20, 30, 60, 30});
        g.reset_clip();
        g.fill_rect({0, 0, w, 3}, 0xFF00FF00);
    };
    gfx::surface expected(w, h);
    {
        gfx::canvas g(expected);
        scene(g);
    }
    EXPECT_EQ(expected.pixel(40, 35), 0xFF0000FFu) << "the copy inside its clip";
    EXPECT_NE(expected.pixel(62, 35), 0xFF0000FFu) << "the copy past its clip";
    const std::vector<std::vector<gfx::rect>> regions = {{{30, 25, 10, 10}},
                                                         {{10, 10, 4, 4}},
                                                         {{66, 46, 4, 4}},
                                                         {{12, 44, 3, 3}},
                                                         {{14, 10, 2, 2}},
                                                         {{64, 28, 6, 4}},
                                                         {{38, 46, 4, 4}},
                                                         {{56, 34, 8, 4}},
                                                         {{0, 0, 80, 5}},
                                                         {{18, 18, 6, 6}},
                                                         {{30, 25, 5, 5}, {68, 10, 2, 3}},
                                                         {{75, 30, 5, 30}, {40, 48, 3, 3}}};
    for (const auto& region : regions) {
        gfx::surface s(w, h);
        {
            gfx::canvas g(s);
            g.fill_rect(whole, 0xFF123456);
            g.set_base_clip(region);
            scene(g);
        }
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool in = std::any_of(region.begin(), region.end(),
                                            [&](const gfx::rect& r) { return r.contains(x, y); });
                wrong += s.pixel(x, y) != (in ? expected.pixel(x, y) : 0xFF123456u);
            }
        EXPECT_EQ(wrong, 0) << "region at " << region[0].x << "," << region[0].y;
    }
}

// Pixel blocks and coverage blend over what is there; copies replace it, within the clip.
TEST(gfx_blocks, pixels_coverage_and_copies_blend_within_the_clip) {
    gfx::surface s(20, 10);
    gfx::canvas g(s);
    g.fill_rect({0, 0, 20, 10}, 0xFF000000);
    const std::vector<std::uint32_t> half_white(4, 0x80808080); // premultiplied
    g.set_clip_rect({0, 0, 1, 10});
    g.draw_pixels(0, 0, 2, 2, half_white.data());
    EXPECT_EQ(s.pixel(0, 0), 0xFF808080u);
    EXPECT_EQ(s.pixel(1, 0), 0xFF000000u) << "outside the clip";
    g.reset_clip();
    const std::uint8_t cover[8] = {255, 0, 0, 0, 0, 0, 0, 0};
    g.draw_coverage(5, 0, 2, 2, 4, cover, 0xFFFF0000);
    EXPECT_EQ(s.pixel(5, 0), 0xFFFF0000u);
    EXPECT_EQ(s.pixel(6, 0), 0xFF000000u);

    gfx::surface other(20, 10);
    gfx::canvas o(other);
    o.fill_rect({0, 0, 20, 10}, 0xFF00FF00);
    g.set_clip_rect({10, 0, 5, 10});
    g.copy_from(other, {8, 0, 12, 10});
    EXPECT_EQ(s.pixel(9, 5), 0xFF000000u);
    EXPECT_EQ(s.pixel(10, 5), 0xFF00FF00u);
    EXPECT_EQ(s.pixel(15, 5), 0xFF000000u);
}

TEST(gfx_images, the_artwork_decodes_and_anything_else_does_not) {
    const auto ball = gfx::decode_png(res::find_png(res::ball_image));
    ASSERT_TRUE(ball);
    EXPECT_GT(ball->width(), 0);
    gfx::surface s(ball->width() + 4, ball->height() + 4);
    gfx::canvas g(s);
    g.draw_image(*ball, 2, 2);
    bool drawn = false;
    for (int y = 0; y < s.height() && !drawn; ++y)
        for (int x = 0; x < s.width() && !drawn; ++x)
            drawn = s.pixel(x, y) >> 24 != 0;
    EXPECT_TRUE(drawn);
    EXPECT_EQ(s.pixel(0, 0), 0u) << "nothing left of the image";

    const std::uint8_t bmp[] = {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0};
    EXPECT_FALSE(gfx::decode_png(bmp));
    const auto png = res::find_png(res::ball_image);
    EXPECT_FALSE(gfx::decode_png(png.first(png.size() / 2))) << "a cut-off PNG";
    EXPECT_FALSE(gfx::decode_png({}));
}

} // namespace
