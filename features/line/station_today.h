// The station's day on the main page, as the results writer reports it: today's first-pass
// yield in type read from a step back with today's count beside it, and what keeps records
// from being written. Where the top of the window is narrow and a serial needs its room, the
// yield and the count of units tested end the unit's line below instead.
#pragma once

#include "platform/gfx.h"
#include "results/station_log.h"
#include "results/unit_record.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class station_today {
  public:
    explicit station_today(const gfx::font_table& fonts);
    ~station_today();

    // Any thread: the results writer reports here.
    void set(const outcome_counts& today, const yield_figures& yields, const std::string& problem);

    // Today's first-pass yield, "–" before the first unit; empty until the writer reports.
    std::string yield_line() const;
    // Today's units: tested; PASS and FAIL; ERROR and ABORTED where there are any.
    std::vector<std::string> count_lines() const;
    // Why records are not written; empty while they are.
    std::string problem() const;

    // The counts beside the yield; only the units tested below it; or one line at the end of
    // the unit's line.
    enum class form { none, whole, compact, in_line };
    struct layout {
        gfx::rect area;
        form shape = form::none;
        int first_column = 0;
        std::size_t yield_size = 0; // of `yield_px`
    };
    // The yield's type, largest first: the smaller ones let it stay large where the top is
    // narrow (1024 px).
    static constexpr int yield_px[] = {44, 40, 36, 32};
    // In the right end of `top`, leaving `identity_room` to its left when the serial needs it,
    // in the largest type that fits; else at the end of `line`.
    layout lay_out(const gfx::rect& top, const gfx::rect& line, int identity_room) const;
    void draw(gfx::canvas& g, const layout& at) const;

  private:
    std::string in_line_text() const;
    const char* caption() const { return tr("first-pass yield today"); }

    const gfx::font_table& fonts_;
    std::vector<std::unique_ptr<gfx::font_table>> yield_fonts_; // by `yield_px`
    mutable std::mutex lock_;
    bool reported_ = false; // until the writer reports, nothing shows
    outcome_counts today_;
    yield_figures yields_;
    std::string problem_;
};
