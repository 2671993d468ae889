// The green edge on every lamp and key of the unit that has passed: around their own colours,
// never instead of them.
#pragma once

#include "features/keyboard/key_table.h"
#include "features/line/unit_check.h"
#include "widgets/ui_mgr.h"

void draw_coverage_marks(gfx::canvas& g, const ui_mgr& ui, const key_table& keys,
                         const unit_check& check, bool keyboard_shown);
// Where the marks can be: the lamps, and the keyboard picture while it is shown.
void invalidate_coverage_marks(ui_mgr& ui, const key_table& keys, bool keyboard_shown);
