// The limits a test plan sets on measured values, as the report's capability figures and the
// station's marginal marks read them.
#pragma once

#include "features/line/test_plan.h"
#include "results/report_figures.h"

#include <string>

// The CPI within its tolerance, the report rate's floor, the chatter allowed; the marginal
// band as a fraction.
results::plan_limits limits_of(const unit_plan& plan);
// From a plan's text as the records keep it; no limits when the text is no usable plan.
results::plan_limits limits_of_plan_text(const std::string& text, int vendor, int product);
