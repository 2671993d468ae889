/*
 * Turns a plan's settings into lower and upper limits, leaving out those the plan does not set.
 */
#include "features/line/plan_limits.h"

results::plan_limits limits_of(const unit_plan& plan) {
    results::plan_limits l;
    if (plan.cpi > 0) {
        // A CPI of 1600 with 5 percent gives 80, so 1520 to 1680.
        const double tolerance = plan.cpi * plan.cpi_tolerance_percent / 100;
        l[results::measured_value::cpi] = {plan.cpi - tolerance, plan.cpi + tolerance};
    }
    if (plan.min_report_rate > 0)
        l[results::measured_value::report_rate].lower = plan.min_report_rate;
    l[results::measured_value::chatter].upper = plan.chatter_allowed;
    // Zero is a real limit here and a negative value means none; acceleration and jitter are
    // limited only when the plan also sets a CPI.
    if (plan.cpi > 0 && plan.acceleration_max_percent >= 0)
        l[results::measured_value::acceleration] = {-plan.acceleration_max_percent,
                                                    plan.acceleration_max_percent};
    if (plan.cpi > 0 && plan.jitter_max_um >= 0)
        l[results::measured_value::jitter].upper = plan.jitter_max_um;
    l.marginal_band = plan.marginal_band_percent / 100;
    return l;
}

results::plan_limits limits_of_plan_text(const std::string& text, int vendor, int product) {
    const plan_reading read = parse_test_plan(text, "plan");
    if (!read.plan)
        return {};
    return limits_of(read.plan->for_product(vendor, product));
}
