// libFuzzer target: any bytes as testplan.ini, through the plan reader and a unit checked
// against the plan; and as the items of a stored record, which must survive a round trip.
#include "features/line/test_plan.h"
#include "features/line/unit_check.h"
#include "results/unit_record.h"

#include <cstdlib>

namespace {

key_table small_keyboard() {
    key_table keys;
    const struct {
        const char* name;
        int code;
    } layout[] = {{"Esc", 1},    {"A", 30},     {"F12", 88},
                  {"Shift", 42}, {"Shift", 54}, {"Enter", 0xE01C}};
    for (const auto& k : layout) {
        key_record& r = keys.keys[static_cast<std::size_t>(keys.key_count++)];
        r.name = k.name;
        r.code = k.code;
        r.width = r.height = 40;
    }
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const plan_reading reading = parse_test_plan(text, "testplan.ini");
    // Either a plan or the reason there is none.
    if (reading.plan.has_value() == !reading.error.empty())
        std::abort();
    static const key_table keys = small_keyboard();
    std::string error;
    if (reading.plan && plan_keys_known(*reading.plan, keys, "testplan.ini", error)) {
        const unit_plan items = reading.plan->general.items;
        unit_check unit(&items, keys);
        key_packet k;
        k.make_code = 30;
        unit.on_packet({0, k});
        k.message = key_message::keyup;
        unit.on_packet({0, k});
        static const timing_analysis timing; // 2 MB: made once
        // No fault without reports; the missing line is empty exactly when all items passed.
        if (!unit.faults(timing).empty() || unit.all_items_passed() != unit.missing().empty())
            std::abort();
    }
    std::vector<item_result> items;
    if (items_from_json(text, items)) {
        std::vector<item_result> back;
        if (!items_from_json(items_json(items), back) || back != items)
            std::abort();
    }
    return 0;
}
