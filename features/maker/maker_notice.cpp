#include "features/maker/maker_notice.h"

#include "platform/window_host.h"
#include "widgets/text.h"

void maker_notice::show(const std::string& t) {
    text = t;
    countdown = life_ticks;
}

void maker_notice::age(platform::window_host& window) {
    const int v = countdown.decrement_if_positive();
    if (v > life_ticks - 8 || v == 79 || (v >= 0 && v < 10)) {
        const gfx::rect b = box();
        window.invalidate({b.x, b.y, b.w + 1, b.h + 1});
        window.force_repaint();
    }
}

void maker_notice::paint_above_widgets(gfx::canvas& g) {
    const int c = countdown;
    if (c == 0)
        return;
    const gfx::rect b = box();
    g.set_clip_round_rect(b.x, b.y, b.right(), b.bottom(), 6, 6);
    const std::uint32_t a = c > 10 ? 200u : static_cast<std::uint32_t>(c * 20);
    const std::uint32_t t = c > 10 ? 255u : static_cast<std::uint32_t>(c * 25);
    g.fill_rect(b, (a << 24) | 0x202020);
    g.draw_text(text, b,
                {&fonts_, 4, (t << 24) | 0xFFFFFF, gfx::align::center, gfx::align::center, false});
    g.reset_clip();
}
