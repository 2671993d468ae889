// The Modes page: the list of the program's modes, whose rows open the page they name with a
// double click (the receivers' page pairs a wireless set). Its rows are the maker's own words,
// as operators know them from the maker's tools.
#pragma once

#include "widgets/ui_mgr.h"

void create_mode_list(ui_mgr& ui);
