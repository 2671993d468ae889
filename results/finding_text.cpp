#include "results/finding_text.h"

#include "platform/mouse_buttons.h"

#include <algorithm>
#include <cstdio>

namespace {

struct words {
    const char *en, *zh;
    const char* in(bool chinese) const { return chinese ? zh : en; }
};

struct step_item {
    const char* subject;
    words name;
};

constexpr step_item step_items[] = {
    {"wheel up", {"wheel up", "滾輪上"}},
    {"wheel down", {"wheel down", "滾輪下"}},
    {"tilt left", {"tilt left", "左傾"}},
    {"tilt right", {"tilt right", "右傾"}},
};

// A switch or an item by its name in the records: "left" is the left button, "key J" the key.
std::string subject_words(const std::string& subject, bool chinese) {
    if (const int b = button_of_plan_word(subject); b >= 0)
        return chinese ? button_at(b).name_zh : button_at(b).name_en;
    if (subject.starts_with("key "))
        return (chinese ? "按鍵 " : "key ") + subject.substr(4);
    for (const step_item& s : step_items)
        if (subject == s.subject)
            return s.name.in(chinese);
    if (subject == "cpi")
        return "CPI";
    if (subject == "wheel")
        return chinese ? "滾輪" : "wheel";
    return subject;
}

std::string sensor_words(const std::string& subject, bool chinese) {
    if (subject == "jumps")
        return chinese ? "感測器跳動" : "sensor jumps";
    if (subject == "reversals")
        return chinese ? "感測器反向" : "sensor reversals";
    if (subject == "empty reports")
        return chinese ? "空回報" : "empty reports";
    return subject;
}

// "wheel down 1 of 3" while steps are still missing; "CPI (strokes 2/3)".
std::string missing_item_text(const finding& f, bool chinese) {
    const std::int64_t seen =
        std::clamp<std::int64_t>(f.measured, 0, std::max<std::int64_t>(f.limit, 0));
    if (f.subject == "cpi") {
        const std::string strokes = std::to_string(seen) + "/" + std::to_string(f.limit);
        return chinese ? "CPI（行程 " + strokes + "）" : "CPI (strokes " + strokes + ")";
    }
    std::string text = subject_words(f.subject, chinese);
    if (f.limit > 1)
        text += " " + std::to_string(seen) + (chinese ? "/" : " of ") + std::to_string(f.limit);
    return text;
}

std::string times(const std::string& what, std::int64_t count) {
    return what + " \u00d7" + std::to_string(count);
}

} // namespace

std::string finding_text(const finding& f, bool chinese) {
    const auto pick = [chinese](const char* zh, const char* en) { return chinese ? zh : en; };
    switch (f.kind) {
    case finding_kind::missing_item:
        return missing_item_text(f, chinese);
    case finding_kind::chatter: {
        std::string text =
            times(subject_words(f.subject, chinese) + pick(" 連擊", " chatter"), f.measured);
        if (f.shortest_us >= 0)
            text += pick("，", ", ") + std::to_string((f.shortest_us + 500) / 1000) + " ms";
        return text;
    }
    case finding_kind::wheel_bounce:
        return times(pick("滾輪回彈", "wheel bounce"), f.measured);
    case finding_kind::lost_reports:
        return pick("遺失回報 ", "lost reports ") + std::to_string(f.measured);
    case finding_kind::sensor_fault:
        return times(sensor_words(f.subject, chinese), f.measured);
    case finding_kind::low_report_rate:
        if (f.measured <= 0)
            return pick("回報率未量測", "report rate not measured");
        return pick("回報率 ", "report rate ") + std::to_string(f.measured) +
               pick(" 低於 ", " below ") + std::to_string(f.limit);
    case finding_kind::cpi_out_of_limits:
        return "CPI " + f.subject + " " + std::to_string(f.measured) +
               pick("，超出 ", ", outside ") + std::to_string(f.limit) + " \u00b1" + f.detail + "%";
    case finding_kind::no_serial:
        return pick("無序號", "no serial");
    case finding_kind::serial_refused:
        return pick("序號不符合 ", "serial does not match ") + f.subject;
    case finding_kind::plan_unusable:
        return pick("測試計畫未使用：", "test plan not used: ") + f.detail;
    case finding_kind::nothing_tested:
        return pick("未測試", "nothing tested");
    case finding_kind::jig_not_calibrated:
        return f.detail.empty()
                   ? pick("治具 ", "jig ") + f.subject +
                         pick(" 無可讀的校正日期", " has no readable calibration date")
                   : pick("治具 ", "jig ") + f.subject + pick(" 校正已於 ", " calibration due ") +
                         f.detail + pick(" 到期", ", past");
    case finding_kind::recorded_reason:
        return f.detail;
    }
    return f.detail;
}

std::string finding_title(const finding& f, bool chinese) {
    const auto pick = [chinese](const char* zh, const char* en) { return chinese ? zh : en; };
    switch (f.kind) {
    case finding_kind::missing_item:
        return pick("未完成 ", "missing ") + subject_words(f.subject, chinese);
    case finding_kind::chatter:
        return subject_words(f.subject, chinese) + pick(" 連擊", " chatter");
    case finding_kind::wheel_bounce:
        return pick("滾輪回彈", "wheel bounce");
    case finding_kind::lost_reports:
        return pick("遺失回報", "lost reports");
    case finding_kind::sensor_fault:
        return sensor_words(f.subject, chinese);
    case finding_kind::low_report_rate:
        return pick("回報率不足", "report rate too low");
    case finding_kind::cpi_out_of_limits:
        return "CPI " + f.subject + pick(" 超出範圍", " outside its limits");
    case finding_kind::serial_refused:
        return pick("序號不符合 ", "serial does not match ") + f.subject;
    case finding_kind::plan_unusable:
        return pick("測試計畫未使用：", "test plan not used: ") + f.subject;
    case finding_kind::jig_not_calibrated:
        return pick("治具 ", "jig ") + f.subject + pick(" 未在校正期內", " out of calibration");
    default:
        return finding_text(f, chinese);
    }
}

std::string findings_text(const std::vector<finding>& findings, bool chinese, std::size_t most) {
    const char* between = chinese ? "；" : "; ";
    std::string out, missing;
    std::size_t given = 0;
    const auto add = [&](const std::string& reason) {
        if (given < most)
            out += (out.empty() ? "" : between) + reason;
        ++given;
    };
    // The missing items stand together where the first of them stands.
    bool missing_placed = false;
    for (const finding& f : findings) {
        if (f.kind != finding_kind::missing_item) {
            add(finding_text(f, chinese));
            continue;
        }
        if (missing_placed)
            continue;
        missing_placed = true;
        for (const finding& m : findings)
            if (m.kind == finding_kind::missing_item)
                missing += (missing.empty() ? ""
                            : chinese       ? "、"
                                            : ", ") +
                           finding_text(m, chinese);
        add((chinese ? "未完成：" : "missing: ") + missing);
    }
    return out;
}
