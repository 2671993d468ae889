// The verdict of the unit that has ended, in large type in the middle of the window until the
// next unit reports: PASS, FAIL, ERROR or ABORTED in its colour, its first reason (or, for a
// pass, the items that lay close to a limit) and its serial, so that the verdict is matched to
// the labelled unit in hand.
#pragma once

#include "platform/gfx.h"
#include "results/unit_record.h"

gfx::rect verdict_banner_area(int screen_w, int screen_h);
void draw_verdict_banner(gfx::canvas& g, const gfx::rect& area, const unit_record& r,
                         const gfx::font_table& fonts);
// The colour of an outcome wherever the window shows one.
gfx::argb outcome_colour(unit_outcome o);
