#include "features/line/verdict_banner.h"

#include "results/finding_text.h"

#include <algorithm>

namespace {
constexpr gfx::argb green = 0xFF20E040, red = 0xFFFF3030, amber = 0xFFFFB020;
constexpr gfx::argb warning = 0xFFFFA040, white = 0xFFFFFFFF;
} // namespace

gfx::argb outcome_colour(unit_outcome o) {
    switch (o) {
    case unit_outcome::pass:
        return green;
    case unit_outcome::aborted:
        return amber;
    default:
        return red;
    }
}

gfx::rect verdict_banner_area(int screen_w, int screen_h) {
    const int w = std::min(840, screen_w - 40);
    return {screen_w / 2 - w / 2, screen_h / 2 - 130, w, 260};
}

void draw_verdict_banner(gfx::canvas& g, const gfx::rect& v, const unit_record& r,
                         const gfx::font_table& fonts) {
    g.set_clip_round_rect(v.x, v.y, v.right(), v.bottom(), 10, 10);
    g.fill_rect(v, 0xE0101010);
    const gfx::argb colour = outcome_colour(r.outcome);
    const char* word = r.outcome == unit_outcome::pass      ? tr("PASS")
                       : r.outcome == unit_outcome::fail    ? tr("FAIL")
                       : r.outcome == unit_outcome::aborted ? tr("ABORTED")
                                                            : tr("ERROR");
    g.draw_text(word, {v.x, v.y + 10, v.w, 150},
                {&fonts, 6, colour, gfx::align::center, gfx::align::center, false});
    const bool named = !r.unit_serial.empty();
    std::string reason = findings_text(r.findings, window_texts(), 1);
    gfx::argb reason_colour = colour;
    // A pass close to a limit: the operator sees it now, the report counts it.
    if (reason.empty() && !r.marginal.empty()) {
        reason = tr("marginal: ");
        for (std::size_t i = 0; i < r.marginal.size(); ++i)
            reason += (i ? ", " : "") + subject_words(r.marginal[i], window_texts());
        reason_colour = warning;
    }
    if (!reason.empty())
        g.draw_text(reason, {v.x + 20, v.y + 160, v.w - 40, named ? 50 : 80},
                    {&fonts, 3, reason_colour, gfx::align::center, gfx::align::center, false});
    if (named)
        g.draw_text(tr("SN ") + r.unit_serial, {v.x + 20, v.y + 210, v.w - 40, 40},
                    {&fonts, 3, white, gfx::align::center, gfx::align::center, false});
    g.reset_clip();
}
