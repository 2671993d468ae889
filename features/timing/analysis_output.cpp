/*
 * Turns one finished timing analysis into two outputs: a text report for people and a JSON object
 * for programs. Both take the interval figures, ask how far the time stamps support them, and
 * withhold the rate figures that they do not support. Both then derive CPI from the strokes and
 * the given travel, and that CPI decides whether speeds and jitter can also be given in physical
 * units. The analysis is only read, so the two can be called in either order.
 */
#include "features/timing/analysis_output.h"

#include "features/timing/figure_trust.h"

#include "common/strings.h"
#include "widgets/text.h"

#include <algorithm>
#include <map>

// The first entry with this code and a non-empty name wins; a nameless entry does not end the
// search. With no table or no match the code itself becomes the name, as in "key 0x1E", so callers
// always have something to print.
std::string key_name(const key_table* keys, std::uint32_t scan_code) {
    if (keys) {
        // The stored count is not relied on as an index limit: a negative one becomes 0, and one
        // above the capacity stops at the end of the array.
        const int n = std::clamp(keys->key_count, 0, key_table::capacity);
        for (int i = 0; i < n; ++i)
            if (keys->keys[static_cast<std::size_t>(i)].code == static_cast<int>(scan_code) &&
                !keys->keys[static_cast<std::size_t>(i)].name.empty())
                return keys->keys[static_cast<std::size_t>(i)].name;
    }
    return format_text("key 0x%X", scan_code);
}

namespace {

// The values stay in whole microseconds: 1200 and 4500 give [1200,4500], and an empty list gives
// [], which is still valid JSON.
std::string intervals_json(const std::vector<std::uint32_t>& intervals) {
    std::string s = "[";
    for (std::size_t i = 0; i < intervals.size(); ++i)
        s += (i ? "," : "") + std::to_string(intervals[i]);
    return s + "]";
}

// Gives the intervals in milliseconds with the leading blank and brackets included: 1200 and 4500
// us become " (1.2 4.5 ms)". An empty list gives an empty string, so callers can append the result
// without testing it.
std::string ms_list(const std::vector<std::uint32_t>& intervals) {
    std::string s;
    for (const std::uint32_t us : intervals)
        s += format_text("%s%.1f", s.empty() ? "" : " ", us / 1000.0);
    return s.empty() ? s : " (" + s + " ms)";
}

} // namespace

// Builds the report line by line, with labels padded by hand to a common column. A travel of 0
// means none was given: the CPI and acceleration lines are then left out and the speeds stay in
// counts.
std::string timing_text(const timing_analysis& a, const key_table* keys, double travel_mm) {
    const interval_figures f = a.figures();
    std::string s;
    s += format_text("reports            %llu (%zu intervals analysed)\n",
                     static_cast<unsigned long long>(f.reports), f.intervals);
    // Decides which figures below may be printed as numbers. The single reason for withholding is
    // fetched once, in English like the fixed labels, and serves both the rate and the
    // percentiles.
    const figure_trust trust = trust_of(f, a.stamps());
    const std::string withheld = withheld_text(trust, texts::english());
    s += format_text("time stamps        %s, to %g us: an interval is within +-%g us\n",
                     trust.stamps, a.stamps().resolution_us, trust.interval_uncertainty_us);
    // Rate, median and jitter stand or fall together; when they are withheld, one line with the
    // reason takes the place of all three.
    if (trust.rate_given) {
        s += format_text("mean rate          %.1f Hz +- %.2f (in motion)\n", f.mean_rate_hz,
                         trust.rate_uncertainty_hz);
        s += format_text("median interval    %.0f us\n", f.median_us);
        s += format_text("jitter (std dev)   %.1f us\n", f.stddev_us);
    } else {
        s += format_text("mean rate          not given: %s\n", withheld.c_str());
    }
    // The percentiles have a flag of their own and can be withheld while the rate is given. If
    // both are withheld nothing is printed here, because the rate's line has already told the
    // reason.
    if (trust.percentiles_given)
        s += format_text("1st/99th pct       %.0f us / %.0f us\n", f.p1_us, f.p99_us);
    else if (trust.rate_given)
        s += format_text("1st/99th pct       not given: %s\n", withheld.c_str());
    // The figures are in microseconds: a total of 2500000 prints as 2.50 s, and a limit of 20000
    // as 20.0 ms.
    s += format_text("pauses             %zu, %.2f s in all (longer than %.1f ms)\n", f.pauses,
                     f.pause_total_us / 1e6, f.pause_limit_us / 1000.0);
    s += format_text("longest gap        %.0f us, %s\n", f.longest_gap_us, trust.gaps_are);
    // The remark on what the losses mean follows only a count above 0; otherwise both trailing
    // strings are empty and the line ends at the number.
    s += format_text("lost reports       %llu%s%s\n", static_cast<unsigned long long>(f.lost),
                     f.lost > 0 ? ", " : "", f.lost > 0 ? trust.lost_reports_are : "");
    // Left out at 0, unlike the lost reports, which are printed even when there are none.
    if (f.unstamped > 0)
        s += format_text("unstamped          %llu (no time of their own: not timed, not judged)\n",
                         static_cast<unsigned long long>(f.unstamped));
    s += format_text("largest movement   %d\n", f.largest_move);
    const sensor_faults& sensor = a.motion().faults();
    s += format_text("sensor faults      %d jumps, %d reversals, %d empty reports\n", sensor.jumps,
                     sensor.reversals, sensor.empty_reports);
    const data_path_figures& clamp = a.motion().data_path();
    // A limit of 0 stands for no pinning found, so it must not be printed as a range.
    if (clamp.limit > 0)
        s += format_text("data path          pinned at +-%d in %d reports: counts beyond it were "
                         "lost\n",
                         clamp.limit, clamp.pinned_reports);
    else
        s += "data path          no report pinned at a limit\n";
    const path_figures& path = a.motion().path();
    s += format_text("path               %.0f counts, ends %.0f counts from its start (%.2f %% "
                     "of the path)\n",
                     path.length, path.displacement(), path.return_error_percent());
    const auto& strokes = a.motion().strokes();
    s += format_text("strokes            %zu\n", strokes.size());
    // The order of the tests matters. Without a stroke near an axis there is no evidence either
    // way, so that case comes before "none". Straightened strokes then give an angle if one could
    // be bounded, and otherwise the text leaves both explanations open.
    const snapping_figures snap = snapping_of(strokes);
    if (snap.near_axis == 0)
        s += "angle snapping     not seen: no long stroke near an axis\n";
    else if (snap.straightened == 0)
        s += format_text("angle snapping     none: each stroke near an axis (%d) kept its slope\n",
                         snap.near_axis);
    else if (snap.snaps_below_degrees > 0)
        s += format_text("angle snapping     %d of %d strokes near an axis straightened: it snaps "
                         "below about %.1f degrees\n",
                         snap.straightened, snap.near_axis, snap.snaps_below_degrees);
    else
        s += format_text("angle snapping     %d of %d strokes near an axis exactly along it: a jig "
                         "square to the sensor, or one that snaps (strokes a few degrees off "
                         "tell which)\n",
                         snap.straightened, snap.near_axis);
    const cpi_figures cpi = cpi_of(strokes, travel_mm); // none without a travel
    // Doubles as a flag from here on: above 0 it converts counts into metres per second and allows
    // micrometres, otherwise the lines below keep to counts.
    const double cpi_known = cpi.main_axis();
    // An unmeasured jitter prints no line at all, whereas the JSON output writes null for it.
    if (const jitter_figures jitter = jitter_of(strokes, cpi_known, travel_mm); jitter.measured) {
        if (cpi_known > 0)
            s += format_text("path jitter        %.2f counts (%.1f um) on the slowest stroke (%.3f "
                             "m/s)\n",
                             jitter.counts, jitter.micrometres, jitter.stroke_m_per_s);
        else
            s += format_text("path jitter        %.2f counts on the slowest stroke\n",
                             jitter.counts);
    }
    const tracking_figures& track = a.motion().tracking();
    // Speeds need stamps taken at arrival. None of these three branches ends its line, since the
    // loss count is still to be added to it.
    if (!a.stamps().at_arrival)
        s += "tracking           not given: stamped on reading, reports read close together "
             "would look faster than they moved";
    else if (cpi_known > 0)
        s += format_text("tracking           up to %.2f m/s (%.0f counts/s)",
                         metres_per_second(track.fastest_counts_per_s, cpi_known),
                         track.fastest_counts_per_s);
    else
        s += format_text("tracking           up to %.0f counts/s", track.fastest_counts_per_s);
    // Completes the line begun above. The arrival test is repeated so that a withheld speed is
    // followed by the line break alone and not by a claim about losses.
    if (!a.stamps().at_arrival)
        s += "\n";
    else if (track.losses == 0)
        s += ", never lost\n";
    else if (cpi_known > 0)
        s += format_text(", lost %d times, first at %.2f m/s\n", track.losses,
                         metres_per_second(track.lost_at_counts_per_s, cpi_known));
    else
        s += format_text(", lost %d times, first at %.0f counts/s\n", track.losses,
                         track.lost_at_counts_per_s);
    // CPI needs a known distance, so both lines depend on the travel. Acceleration can still be
    // unmeasured with a travel given, and the line then names the speed ratio that the strokes
    // have to span.
    if (travel_mm > 0) {
        s += format_text("CPI (%.1f mm)      x %.0f over %d strokes (spread %.1f %%), y %.0f over "
                         "%d strokes (spread %.1f %%)\n",
                         travel_mm, cpi.x, cpi.x_strokes, cpi.x_spread_percent, cpi.y,
                         cpi.y_strokes, cpi.y_spread_percent);
        const acceleration_figures accel = acceleration_of(strokes, travel_mm);
        if (accel.measured)
            s += format_text("acceleration       %+.1f %% from %.2f m/s (%d strokes) to %.2f m/s "
                             "(%d strokes)\n",
                             accel.percent, accel.slow_m_per_s, accel.slow_strokes,
                             accel.fast_m_per_s, accel.fast_strokes);
        else
            s += format_text("acceleration       not measured: it takes strokes at speeds %.1f "
                             "times apart or more\n",
                             acceleration_figures::speed_ratio);
    }
    s += format_text("chatter (< %d ms): ", a.settings().chatter_ms);
    // Lists each button, zeros included. The last index, button_count - 1, gets the line break
    // instead of a comma.
    for (int b = 0; b < button_count; ++b)
        s += format_text("%s %d%s", button_at(b).plan_word, a.button_chatter(b),
                         b + 1 < button_count ? ", " : "\n");
    // A second pass adds detail for the buttons that did chatter, with the intervals behind each
    // count.
    for (int b = 0; b < button_count; ++b)
        if (a.button_chatter(b) > 0)
            s += format_text("button chatter     %s: %d%s\n", button_at(b).plan_word,
                             a.button_chatter(b), ms_list(a.button_chatter_intervals(b)).c_str());
    s += format_text("wheel bounce       %d\n", a.wheel_bounces());
    // The strings behind the c_str() calls are temporaries that live until the end of the whole
    // statement, past the formatting. Keeping such a pointer in a variable for a later statement
    // would leave it dangling.
    for (const auto& [code, count] : a.key_chatter())
        s += format_text("key chatter        %s (0x%X): %d%s\n", key_name(keys, code).c_str(), code,
                         count, ms_list(a.key_chatter_intervals(code)).c_str());
    const auto held = a.keys().keys();
    // The whole section, heading included, is left out when no key was recorded.
    if (!held.empty()) {
        s += format_text("keys               %zu pressed, at most %d held at once, %d presses "
                         "lost, report interval while held %.1f ms (longest %.1f ms)\n",
                         held.size(), a.keys().most_held(), a.keys().lost_presses(),
                         a.keys().held_interval_median_us() / 1000.0,
                         a.keys().held_interval_longest_us() / 1000.0);
        // Hold times are converted from microseconds and rounded to whole milliseconds: 85000
        // prints as 85. Names are padded to 16 characters, and a longer one shifts its row.
        for (const auto& [code, k] : held)
            s += format_text("  %-16s %3d presses, held %.0f / %.0f / %.0f ms (min/median/max)\n",
                             key_name(keys, code).c_str(), k.presses, k.shortest_us / 1000.0,
                             k.median_us / 1000.0, k.longest_us / 1000.0);
    }
    // The verdict comes from the analysis itself, not from the lines above, and the JSON "faults"
    // member asks the same question, so the two outputs agree.
    s += a.any_fault() ? "verdict            FAULTS FOUND\n" : "verdict            no fault\n";
    return s;
}

// Writes the object by hand, in order. Up to the buttons, each section ends with its own comma,
// which is valid because "buttons" always follows; a new optional section placed before it must do
// the same. Times under a name ending in "_us" stay in microseconds.
std::string timing_json(const timing_analysis& a, const key_table* keys, double travel_mm) {
    const interval_figures f = a.figures();
    const figure_trust trust = trust_of(f, a.stamps());
    const std::string withheld = withheld_text(trust, texts::english());
    // A withheld figure becomes null and not 0, so that a reader can tell it from a measurement:
    // 125.0 with "%.1f" gives 125.0 when shown and null when not. The format must take exactly one
    // double.
    const auto given = [](bool shown, const char* format, double v) {
        return shown ? format_text(format, v) : std::string("null");
    };
    std::string s = "{";
    s += format_text("\"reports\":%llu,\"intervals\":%zu,\"mean_rate_hz\":%s,"
                     "\"median_us\":%s,\"p1_us\":%s,\"p99_us\":%s,\"stddev_us\":%s,"
                     "\"longest_gap_us\":%.1f,\"pauses\":%zu,\"pause_total_us\":%.0f,"
                     "\"pause_limit_us\":%.0f,\"lost_reports\":%llu,\"unstamped\":%llu,"
                     "\"largest_move\":%d,"
                     "\"chatter_ms\":%d,\"wheel_bounce_ms\":%d,",
                     static_cast<unsigned long long>(f.reports), f.intervals,
                     given(trust.rate_given, "%.3f", f.mean_rate_hz).c_str(),
                     given(trust.rate_given, "%.1f", f.median_us).c_str(),
                     given(trust.percentiles_given, "%.1f", f.p1_us).c_str(),
                     given(trust.percentiles_given, "%.1f", f.p99_us).c_str(),
                     given(trust.rate_given, "%.3f", f.stddev_us).c_str(), f.longest_gap_us,
                     f.pauses, f.pause_total_us, f.pause_limit_us,
                     static_cast<unsigned long long>(f.lost),
                     static_cast<unsigned long long>(f.unstamped), f.largest_move,
                     a.settings().chatter_ms, a.settings().wheel_bounce_ms);
    // The reason is quoted here when there is one and is a bare null otherwise. The interval
    // uncertainty is written even when the rate is withheld.
    s += format_text(
        "\"trust\":{\"stamps\":\"%s\",\"resolution_us\":%g,\"at_arrival\":%s,"
        "\"rate_uncertainty_hz\":%s,\"interval_uncertainty_us\":%g,"
        "\"withheld\":%s,\"gaps_are\":\"%s\",\"lost_reports_are\":\"%s\"},",
        trust.stamps, a.stamps().resolution_us, a.stamps().at_arrival ? "true" : "false",
        given(trust.rate_given, "%.3f", trust.rate_uncertainty_hz).c_str(),
        trust.interval_uncertainty_us, withheld.empty() ? "null" : ("\"" + withheld + "\"").c_str(),
        trust.gaps_are, trust.lost_reports_are);
    const sensor_faults& sensor = a.motion().faults();
    // Ends inside the open "strokes" array; the loop fills it and the bracket after the loop
    // closes it.
    s +=
        format_text("\"sensor\":{\"jumps\":%d,\"reversals\":%d,\"empty_reports\":%d},\"strokes\":[",
                    sensor.jumps, sensor.reversals, sensor.empty_reports);
    // Puts the comma before each element but the first, so no trailing comma can arise and no
    // strokes at all gives [].
    bool first = true;
    for (const stroke& k : a.motion().strokes()) {
        // The casts match %lld whatever type the platform uses for the 64-bit fields.
        s += format_text("%s{\"dx\":%lld,\"dy\":%lld,\"reports\":%u,\"ms\":%.1f,"
                         "\"angle_degrees\":%.3f,\"straightened\":%s,\"jitter_counts\":%.3f}",
                         first ? "" : ",", static_cast<long long>(k.dx),
                         static_cast<long long>(k.dy), k.reports, (k.end_us - k.start_us) / 1000.0,
                         k.angle_degrees(), k.straightened() ? "true" : "false", k.jitter_counts());
        first = false;
    }
    s += "],";
    const snapping_figures snap = snapping_of(a.motion().strokes());
    // Gives the bare figures without the text report's wording. A reader has to look at
    // "near_axis" first: at 0, a "straightened" of 0 says nothing about snapping.
    s += format_text("\"snapping\":{\"straightened\":%d,\"near_axis\":%d,"
                     "\"snaps_below_degrees\":%.3f},",
                     snap.straightened, snap.near_axis, snap.snaps_below_degrees);
    const cpi_figures cpi = cpi_of(a.motion().strokes(), travel_mm); // none without a travel
    const double cpi_known = cpi.main_axis();
    const tracking_figures& track = a.motion().tracking();
    // The whole member is null without arrival stamps. Otherwise each value has its own condition:
    // metres per second need a CPI, the speed at loss needs a loss, and the loss speed in metres
    // needs both. With a CPI and no loss, "fastest_m_per_s" is a number and both "lost_at" members
    // are null.
    if (!a.stamps().at_arrival)
        s += "\"tracking\":null,";
    else
        s += format_text(
            "\"tracking\":{\"fastest_counts_per_s\":%.1f,\"fastest_m_per_s\":%s,"
            "\"losses\":%d,\"lost_at_counts_per_s\":%s,\"lost_at_m_per_s\":%s},",
            track.fastest_counts_per_s,
            cpi_known > 0
                ? format_text("%.3f", metres_per_second(track.fastest_counts_per_s, cpi_known))
                      .c_str()
                : "null",
            track.losses,
            track.losses > 0 ? format_text("%.1f", track.lost_at_counts_per_s).c_str() : "null",
            track.losses > 0 && cpi_known > 0
                ? format_text("%.3f", metres_per_second(track.lost_at_counts_per_s, cpi_known))
                      .c_str()
                : "null");
    // A measured jitter always has its counts; without a CPI only the two physical values become
    // null.
    if (const jitter_figures jitter = jitter_of(a.motion().strokes(), cpi_known, travel_mm);
        jitter.measured)
        s += format_text(
            "\"jitter\":{\"counts\":%.3f,\"micrometres\":%s,\"stroke_m_per_s\":%s},", jitter.counts,
            cpi_known > 0 ? format_text("%.2f", jitter.micrometres).c_str() : "null",
            cpi_known > 0 ? format_text("%.4f", jitter.stroke_m_per_s).c_str() : "null");
    else
        s += "\"jitter\":null,";
    const data_path_figures& clamp = a.motion().data_path();
    const path_figures& path = a.motion().path();
    // A path of length 0 has nothing to take a percentage of, so its return error is written as
    // null.
    s += format_text(
        "\"data_path\":{\"limit\":%d,\"pinned_reports\":%d},"
        "\"path\":{\"length\":%.1f,\"dx\":%lld,\"dy\":%lld,\"displacement\":%.1f,"
        "\"return_error_percent\":%s},",
        clamp.limit, clamp.pinned_reports, path.length, static_cast<long long>(path.dx),
        static_cast<long long>(path.dy), path.displacement(),
        path.length > 0 ? format_text("%.3f", path.return_error_percent()).c_str() : "null");
    // Without a travel both members are absent, not null. With one, "cpi" is there and
    // "acceleration" may still be null, so a reader has to handle both forms.
    if (travel_mm > 0) {
        s += format_text("\"cpi\":{\"travel_mm\":%.2f,\"x\":%.1f,\"y\":%.1f,\"x_strokes\":%d,"
                         "\"y_strokes\":%d,\"x_spread_percent\":%.2f,\"y_spread_percent\":%.2f},",
                         travel_mm, cpi.x, cpi.y, cpi.x_strokes, cpi.y_strokes,
                         cpi.x_spread_percent, cpi.y_spread_percent);
        const acceleration_figures accel = acceleration_of(a.motion().strokes(), travel_mm);
        if (accel.measured)
            s += format_text("\"acceleration\":{\"percent\":%.2f,\"slow_m_per_s\":%.3f,"
                             "\"fast_m_per_s\":%.3f,\"slow_strokes\":%d,\"fast_strokes\":%d},",
                             accel.percent, accel.slow_m_per_s, accel.fast_m_per_s,
                             accel.slow_strokes, accel.fast_strokes);
        else
            s += "\"acceleration\":null,";
    }
    s += "\"buttons\":[";
    // Each button gets an element in index order, chatter or not, so a position in the array
    // matches the button's index.
    for (int b = 0; b < button_count; ++b)
        s += format_text("%s{\"name\":\"%s\",\"chatter\":%d,\"intervals_us\":%s}", b ? "," : "",
                         button_at(b).plan_word, a.button_chatter(b),
                         intervals_json(a.button_chatter_intervals(b)).c_str());
    s += format_text("],\"wheel_bounces\":%d,\"keys\":[", a.wheel_bounces());
    // Reused for the second array; without this, strokes written earlier would put a comma before
    // the first key.
    first = true;
    const auto held = a.keys().keys();
    // Joins the keys that chattered with the keys that were held. The chatter counts go in first,
    // and emplace leaves an existing entry alone: chatter {0x1E: 2} and held 0x1E and 0x30 give
    // {0x1E: 2, 0x30: 0}. Reversing the two steps would need a different insertion, or the counts
    // would be lost. The map also puts the keys in order of scan code.
    std::map<std::uint32_t, int> codes(a.key_chatter().begin(), a.key_chatter().end());
    for (const auto& [code, k] : held)
        codes.emplace(code, 0);
    for (const auto& [code, count] : codes) {
        const auto h = held.find(code);
        // A key that chattered but has no hold record gets value-initialised figures, so its
        // element has the same members as the others.
        const key_hold_figures k = h == held.end() ? key_hold_figures{} : h->second;
        // The name has no quotes in this format because json_string supplies them. The intervals
        // are requested for keys with a count of 0 too, so that call has to accept any code in the
        // joined map.
        s += format_text("%s{\"name\":%s,\"scan_code\":%u,\"chatter\":%d,\"intervals_us\":%s,"
                         "\"presses\":%d,\"hold_min_us\":%u,\"hold_median_us\":%u,"
                         "\"hold_max_us\":%u}",
                         first ? "" : ",", json_string(key_name(keys, code)).c_str(), code, count,
                         intervals_json(a.key_chatter_intervals(code)).c_str(), k.presses,
                         k.shortest_us, k.median_us, k.longest_us);
        first = false;
    }
    // Closes the key array and adds the figures that belong to the keyboard as a whole; they are
    // written even if no key was pressed.
    s += format_text("],\"keyboard\":{\"most_held\":%d,\"lost_presses\":%d,"
                     "\"report_interval_median_us\":%u,\"report_interval_longest_us\":%u}",
                     a.keys().most_held(), a.keys().lost_presses(),
                     a.keys().held_interval_median_us(), a.keys().held_interval_longest_us());
    // The last member brings its own leading comma, since the keyboard object ends without one,
    // and then closes the outer object.
    s += format_text(",\"faults\":%s}", a.any_fault() ? "true" : "false");
    return s;
}
