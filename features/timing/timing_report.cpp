#include "features/timing/timing_report.h"

#include "common/strings.h"
#include "widgets/text.h"

#include <algorithm>

std::string key_name(const key_table* keys, std::uint32_t scan_code) {
    if (keys) {
        const int n = std::clamp(keys->key_count, 0, key_table::capacity);
        for (int i = 0; i < n; ++i)
            if (keys->keys[static_cast<std::size_t>(i)].code == static_cast<int>(scan_code) &&
                !keys->keys[static_cast<std::size_t>(i)].name.empty())
                return keys->keys[static_cast<std::size_t>(i)].name;
    }
    return format_text("key 0x%X", scan_code);
}

std::string timing_text(const timing_analysis& a, const key_table* keys) {
    const report_figures f = a.figures();
    std::string s;
    s += format_text("reports            %llu (%zu intervals analysed)\n",
                     static_cast<unsigned long long>(f.reports), f.intervals);
    s += format_text("mean rate          %.1f Hz\n", f.mean_rate_hz);
    s += format_text("median interval    %.0f us\n", f.median_us);
    s += format_text("1st/99th pct       %.0f us / %.0f us\n", f.p1_us, f.p99_us);
    s += format_text("jitter (std dev)   %.1f us\n", f.stddev_us);
    s += format_text("longest gap        %.0f us\n", f.longest_gap_us);
    s += format_text("lost reports       %llu\n", static_cast<unsigned long long>(f.lost));
    s += format_text("largest movement   %d\n", f.largest_move);
    s += format_text("chatter (< %d ms): ", a.settings().chatter_ms);
    for (int b = 0; b < button_count; ++b)
        s += format_text("%s %d%s", button_at(b).plan_word, a.button_chatter(b),
                         b + 1 < button_count ? ", " : "\n");
    s += format_text("wheel bounce       %d\n", a.wheel_bounces());
    for (const auto& [code, count] : a.key_chatter())
        s += format_text("key chatter        %s (0x%X): %d\n", key_name(keys, code).c_str(), code,
                         count);
    s += a.any_fault() ? "verdict            FAULTS FOUND\n" : "verdict            no fault\n";
    return s;
}

std::string timing_json(const timing_analysis& a, const key_table* keys) {
    const report_figures f = a.figures();
    std::string s = "{";
    s += format_text("\"reports\":%llu,\"intervals\":%zu,\"mean_rate_hz\":%.3f,"
                     "\"median_us\":%.1f,\"p1_us\":%.1f,\"p99_us\":%.1f,\"stddev_us\":%.3f,"
                     "\"longest_gap_us\":%.1f,\"lost_reports\":%llu,\"largest_move\":%d,"
                     "\"chatter_ms\":%d,\"wheel_bounce_ms\":%d,",
                     static_cast<unsigned long long>(f.reports), f.intervals, f.mean_rate_hz,
                     f.median_us, f.p1_us, f.p99_us, f.stddev_us, f.longest_gap_us,
                     static_cast<unsigned long long>(f.lost), f.largest_move,
                     a.settings().chatter_ms, a.settings().wheel_bounce_ms);
    s += "\"buttons\":[";
    for (int b = 0; b < button_count; ++b)
        s += format_text("%s{\"name\":\"%s\",\"chatter\":%d}", b ? "," : "", button_at(b).plan_word,
                         a.button_chatter(b));
    s += format_text("],\"wheel_bounces\":%d,\"keys\":[", a.wheel_bounces());
    bool first = true;
    for (const auto& [code, count] : a.key_chatter()) {
        s += format_text("%s{\"name\":%s,\"scan_code\":%u,\"chatter\":%d}", first ? "" : ",",
                         json_string(key_name(keys, code)).c_str(), code, count);
        first = false;
    }
    s += format_text("],\"faults\":%s}", a.any_fault() ? "true" : "false");
    return s;
}
