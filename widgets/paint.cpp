#include "widgets/paint.h"

#include <algorithm>

namespace {

constexpr gfx::argb white = 0xFFFFFFFF;
constexpr int key_font = 10;

gfx::text_style centred(const gfx::font_table& fonts, int font, gfx::argb color) {
    return {&fonts, font, color, gfx::align::center, gfx::align::center, false};
}

// Keys come from a file: keep their shapes to a sane range so that nothing is drawn far
// outside the surface, whatever numbers the file holds.
bool key_on_surface(const gfx::rect& key, int w, int h) {
    return key.w > 0 && key.h > 0 && key.x < w && key.y < h && key.right() > 0 &&
           key.bottom() > 0 && key.w <= 4 * w && key.h <= 4 * h;
}

gfx::rect key_rect(const key_table& keys, const key_record& k) {
    return {keys.keyboard_origin_x + k.x, keys.keyboard_origin_y + k.y, k.width, k.height};
}

void clip_key(gfx::canvas& g, const gfx::rect& k) {
    g.set_clip_round_rect(k.x, k.y, k.right() - 1, k.bottom() - 1, 5, 5);
}

} // namespace

renderer::renderer(ui_mgr& ui, scene& sc, const key_table& keys, const gfx::font_table& fonts,
                   images imgs)
    : ui_(ui), scene_(sc), keys_(keys), fonts_(fonts), images_(imgs), width_(sc.screen_w),
      height_(sc.screen_h) {}

void renderer::create_layers() {
    background_ = std::make_unique<gfx::surface>(width_, height_);
    track_ = std::make_unique<gfx::surface>(width_, height_);
    composite_ = std::make_unique<gfx::surface>(width_, height_);
    keyboard_ = std::make_unique<gfx::surface>(width_, height_);
    key_mask_ = std::make_unique<gfx::surface>(width_, height_);
}

const gfx::surface& renderer::on_paint(std::span<const gfx::rect> region) {
    if (!ready_.load(std::memory_order_relaxed)) {
        create_layers();
        draw_keyboard_layers();
        gfx::canvas bg(*background_);
        draw_background(bg);
        ready_.store(true, std::memory_order_release);
    }
    const gfx::rect whole{0, 0, width_, height_};
    if (scene_.track.reset) {
        gfx::canvas(*track_).copy_from(*background_, whole);
        scene_.track.reset = 0;
    }
    {
        gfx::canvas tg(*track_);
        draw_track(tg);
    }

    // Only the region reaches the screen, so only the region is composed; each rectangle one
    // pixel wider and higher, as the copy to the window takes it.
    std::vector<gfx::rect> grown;
    grown.reserve(region.size());
    for (const gfx::rect& r : region)
        grown.push_back(gfx::intersect({r.x, r.y, r.w + 1, r.h + 1}, whole));

    gfx::canvas g(*composite_);
    g.set_base_clip(grown);
    g.copy_from(*track_, whole);
    draw_ball(g);
    if (scene_.keyboard_test_enabled)
        draw_keyboard_view(g);
    draw_widgets(g, grown);
    if (scene_.notice_countdown != 0)
        draw_notice(g);
    return *composite_;
}

void renderer::draw_background(gfx::canvas& g) {
    g.fill_rect({0, 0, width_, height_}, 0xFF000000);
    for (int x = 0; x < width_; x += 50)
        g.line({x, 0}, {x, height_}, 0x30808080, 1, gfx::dash::dash_dot, false);
    for (int y = 0; y < height_; y += 50)
        g.line({0, y}, {width_, y}, 0x30808080, 1, gfx::dash::dash_dot, false);
    if (const gfx::image* photo = images_.product)
        g.draw_image(*photo, width_ - photo->width(), height_ - photo->height());
    g.draw_text("KOLVANTE\r\n1.0", {0, 0, width_, height_}, centred(fonts_, 6, 0x40404040));
}

void renderer::draw_keyboard_layers() {
    // The mask is opaque exactly on the key shapes, transparent elsewhere.
    gfx::canvas board(*keyboard_);
    gfx::canvas mask(*key_mask_);
    for (int i = 0; i < keys_.key_count; ++i) {
        const key_record& k = keys_.keys[i];
        const gfx::rect r = key_rect(keys_, k);
        if (!key_on_surface(r, width_, height_))
            continue;
        clip_key(board, r);
        clip_key(mask, r);
        mask.fill_rect(r, 0xFF000000);
        board.fill_rect(r, 0xFF404040);
        board.draw_text(k.name, {r.x + 2, r.y + 2, r.w - 5, r.h - 5},
                        centred(fonts_, key_font, white));
    }
}

void renderer::draw_track(gfx::canvas& g) {
    track_store& t = scene_.track;
    // Only the UI thread changes the points, and this is the UI thread.
    const std::vector<gfx::point>& pts = t.points;
    const int n = static_cast<int>(pts.size());
    const gfx::argb colour = t.colour;
    const bool marks = scene_.track_enabled != 0;
    const gfx::point lift = track_store::lift;

    auto dot = [&](gfx::point p) {
        g.fill_ellipse({p.x - 1, p.y - 1, 3, 3}, colour);
        if (marks)
            g.fill_ellipse({p.x - 2, p.y - 2, 4, 4}, white);
    };
    for (int i = std::max(0, t.drawn.load()); i < n; ++i) {
        const gfx::point p = pts[i];
        if (i == 0) {
            if (p != lift)
                dot(p);
            continue;
        }
        const gfx::point q = pts[i - 1];
        if (q == lift) {
            if (p.x != -1 && p.y != -1)
                dot(p); // a stroke starts
        } else if (p == lift) {
            if (q.x != -1 && q.y != -1)
                dot(q); // a stroke ends
        } else {
            g.line(q, p, colour, 3, gfx::dash::solid, true);
            if (marks)
                g.fill_ellipse({q.x - 2, q.y - 2, 4, 4}, white);
        }
    }
    t.drawn = n;
}

void renderer::draw_ball(gfx::canvas& g) {
    if (scene_.wheel_idle_countdown > 0 && images_.ball)
        g.draw_image(*images_.ball, scene_.ball_x, scene_.ball_y);
}

void renderer::draw_keyboard_view(gfx::canvas& g) {
    g.copy_masked(*keyboard_, *key_mask_,
                  {keys_.keyboard_origin_x, keys_.keyboard_origin_y, keys_.keyboard_extent_w,
                   keys_.keyboard_extent_h});
    for (int i = 0; i < keys_.key_count; ++i) {
        const key_record& k = keys_.keys[i];
        const gfx::rect r = key_rect(keys_, k);
        if (!k.down || !key_on_surface(r, width_, height_))
            continue;
        clip_key(g, r);
        g.fill_rect(r, white);
        g.draw_text(k.name, {r.x + 2, r.y + 2, r.w - 5, r.h - 5},
                    centred(fonts_, key_font, 0xFF000000));
    }
    g.reset_clip();
}

void renderer::draw_widgets(gfx::canvas& g, std::span<const gfx::rect> region) {
    const paint_context ctx{fonts_, ui_};
    std::lock_guard guard(ui_.lock);
    const int page = ui_.current_page();
    ui_.for_each_widget([&](_UI_ITEM* w) {
        if (!w->visible || (w->page != -1 && w->page != page))
            return;
        // Painters draw inside (x, y) to (x + w + 1, y + h + 1); a widget outside the region
        // would change no pixel that is shown.
        const gfx::rect area{w->x, w->y, w->width + 2, w->height + 2};
        if (std::none_of(region.begin(), region.end(),
                         [&](const gfx::rect& r) { return r.intersects(area); }))
            return;
        switch (w->kind) {
        case widget_kind::list:
            paint_list(g, ctx, *w);
            break;
        case widget_kind::label:
            paint_label(g, ctx, *w);
            break;
        case widget_kind::toggle:
            paint_toggle(g, ctx, *w);
            break;
        case widget_kind::lamp:
            paint_lamp(g, ctx, *w);
            break;
        default:
            break;
        }
        g.reset_clip();
    });
}

void renderer::draw_notice(gfx::canvas& g) {
    const int c = scene_.notice_countdown;
    const gfx::rect box = scene_.notice_box();
    g.set_clip_round_rect(box.x, box.y, box.right(), box.bottom(), 6, 6);
    const std::uint32_t a = c > 10 ? 200u : static_cast<std::uint32_t>(c * 20);
    const std::uint32_t t = c > 10 ? 255u : static_cast<std::uint32_t>(c * 25);
    g.fill_rect(box, (a << 24) | 0x202020);
    g.draw_text(scene_.notice_text, box, centred(fonts_, 4, (t << 24) | 0xFFFFFF));
    g.reset_clip();
}
