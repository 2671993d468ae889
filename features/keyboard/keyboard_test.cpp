/*
 * Key packets are matched by scan code to records in the shared key table, which holds the held
 * state and counts that painting reads back. The released look of the keyboard is drawn once into
 * a cached picture and mask; held keys and chatter edges are painted over it in each frame. A
 * change to a key therefore only invalidates its area, while a new screen size drops the cache.
 */
#include "features/keyboard/keyboard_test.h"

#include "widgets/text.h"

#include <algorithm>

namespace {

constexpr gfx::argb white = 0xFFFFFFFF;
constexpr int key_font = 10;
constexpr gfx::argb chatter_colour = 0xFFFF6000;

gfx::rect key_area(const key_table& keys, const key_record& k) {
    return {keys.keyboard_origin_x + k.x - 1, keys.keyboard_origin_y + k.y - 1, k.width + 2,
            k.height + 2};
}

gfx::text_style centred(const gfx::font_table& fonts, int font, gfx::argb color) {
    return {&fonts, font, color, gfx::align::center, gfx::align::center, false};
}

// Keys come from a file: keep their shapes to a sane range so that nothing is drawn far
// outside the surface, whatever numbers the file holds.
bool key_on_surface(const gfx::rect& key, int w, int h) {
    // Keys partly off the surface pass, but not those over four times its size: 5120 pixels wide
    // is the limit on a 1280-pixel screen.
    return key.w > 0 && key.h > 0 && key.x < w && key.y < h && key.right() > 0 &&
           key.bottom() > 0 && key.w <= 4 * w && key.h <= 4 * h;
}

gfx::rect key_rect(const key_table& keys, const key_record& k) {
    return {keys.keyboard_origin_x + k.x, keys.keyboard_origin_y + k.y, k.width, k.height};
}

// The far corner is the last pixel inside the key: x 10 and width 40 give 49. Picture, mask and
// lit keys share this clip, so their rounded shapes coincide.
void clip_key(gfx::canvas& g, const gfx::rect& k) {
    g.set_clip_round_rect(k.x, k.y, k.right() - 1, k.bottom() - 1, 5, 5);
}

} // namespace

void keyboard_test::on_key_input(const key_packet& k) {
    // Without this the second packet would replace the Pause key's scan code in the status line.
    if (is_pause_tail(k))
        return;
    last_scan_code = scan_code_of(k);
    const int code = static_cast<int>(last_scan_code);
    key_record* const begin = keys_.keys.data();
    key_record* const end = begin + std::clamp(keys_.key_count, 0, key_table::capacity);
    key_record* match =
        std::find_if(begin, end, [&](const key_record& r) { return r.code == code; });
    if (key_message::is_down(k.message)) {
        // Repeated down packets of a held key find down already 1, so one hold counts as one
        // press.
        if (match != end && match->down == 0) {
            match->down = 1;
            match->press_count++;
            ui_.invalidate(key_area(keys_, *match));
        }
        // Only keys in the layout are counted; a key without a record changes just the scan code
        // shown.
        const int held = static_cast<int>(
            std::count_if(begin, end, [](const key_record& r) { return r.down == 1; }));
        // Only a larger chord moves the marks: after three keys at once, another three leave the
        // first three marked, and a fourth marks all four.
        if (held > max_chord) {
            for (key_record* r = begin; r != end; ++r)
                r->in_max_chord = r->down == 1 ? 1 : 0;
            max_chord = held;
        }
    } else if (key_message::is_up(k.message) && match != end) {
        // Counted even when down is already 0, as for a key held across a reset, so releases can
        // outnumber presses.
        match->release_count++;
        match->down = 0;
        ui_.invalidate(key_area(keys_, *match));
    }
    show_status();
}

void keyboard_test::show_status() {
    ui_.set_widget_text("keyscan",
                        format_text(keyscan_format, last_scan_code, max_chord) + chatter_note);
}

void keyboard_test::mark_chatter(std::uint32_t scan_code, std::size_t keys_chattered) {
    // The hexadecimal code stands in when the layout has no named key for it.
    std::string name = format_text("0x%X", scan_code);
    key_record* const begin = keys_.keys.data();
    key_record* const end = begin + std::clamp(keys_.key_count, 0, key_table::capacity);
    for (key_record* r = begin; r != end; ++r) {
        if (r->code != static_cast<int>(scan_code))
            continue;
        r->chatter++;
        if (!r->name.empty())
            name = r->name;
        ui_.invalidate(key_area(keys_, *r));
    }
    chatter_note = " ,  " + format_text(tr("Chatter: %s (%zu keys)"), name.c_str(), keys_chattered);
    show_status();
}

// Clears the whole array, not just the loaded keys, and keeps last_scan_code. It invalidates no
// key areas: input_tests::reset_tests redraws the whole window afterwards.
void keyboard_test::reset() {
    for (key_record& r : keys_.keys)
        r.down = r.in_max_chord = r.press_count = r.release_count = r.chatter = 0;
    max_chord = 0;
    chatter_note.clear();
    show_status();
}

// ---- drawing ----------------------------------------------------------------------------

// Made when the picture is first shown: most runs never show it.
void keyboard_test::build_picture() {
    // Both surfaces are screen-sized so that keys sit at their screen coordinates and one
    // rectangle serves for the copy.
    picture_ = std::make_unique<gfx::surface>(screen_w_, screen_h_);
    mask_ = std::make_unique<gfx::surface>(screen_w_, screen_h_);
    gfx::canvas board(*picture_);
    gfx::canvas mask(*mask_);
    for (int i = 0; i < keys_.key_count; ++i) {
        const key_record& k = keys_.keys[i];
        const gfx::rect r = key_rect(keys_, k);
        if (!key_on_surface(r, screen_w_, screen_h_))
            continue;
        clip_key(board, r);
        clip_key(mask, r);
        mask.fill_rect(r, 0xFF000000);
        board.fill_rect(r, 0xFF404040);
        board.draw_text(k.name, {r.x + 2, r.y + 2, r.w - 5, r.h - 5},
                        centred(fonts_, key_font, white));
    }
}

void keyboard_test::paint_below_widgets(gfx::canvas& g) {
    if (!picture_shown)
        return;
    if (!picture_)
        build_picture();
    g.copy_masked(*picture_, *mask_,
                  {keys_.keyboard_origin_x, keys_.keyboard_origin_y, keys_.keyboard_extent_w,
                   keys_.keyboard_extent_h});
    for (int i = 0; i < keys_.key_count; ++i) {
        const key_record& k = keys_.keys[i];
        const gfx::rect r = key_rect(keys_, k);
        if (!k.down || !key_on_surface(r, screen_w_, screen_h_))
            continue;
        clip_key(g, r);
        g.fill_rect(r, white);
        g.draw_text(k.name, {r.x + 2, r.y + 2, r.w - 5, r.h - 5},
                    centred(fonts_, key_font, 0xFF000000));
    }
    // The last held key's clip is still set here and would confine whatever is painted next.
    g.reset_clip();
    draw_chatter_marks(g);
}

// An edge in a warning colour around each key that chattered, over whatever the key shows.
void keyboard_test::draw_chatter_marks(gfx::canvas& g) {
    for (int i = 0; i < keys_.key_count; ++i) {
        const key_record& k = keys_.keys[i];
        const gfx::rect r = key_rect(keys_, k);
        if (!k.chatter || !key_on_surface(r, screen_w_, screen_h_))
            continue;
        clip_key(g, r);
        // One pixel inside the key, so that the 3-pixel line stays within it: x 10 and width 40
        // put the sides at 11 and 48. The coverage marks start further in and rely on this width.
        const int l = r.x + 1, t = r.y + 1, rr = r.right() - 2, b = r.bottom() - 2;
        for (const auto& [from, to] : {std::pair{gfx::point{l, t}, gfx::point{rr, t}},
                                       {gfx::point{rr, t}, gfx::point{rr, b}},
                                       {gfx::point{rr, b}, gfx::point{l, b}},
                                       {gfx::point{l, b}, gfx::point{l, t}}})
            g.line(from, to, chatter_colour, 3, gfx::dash::solid, false);
        g.reset_clip();
    }
}
