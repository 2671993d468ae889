#include "hid/report_descriptor.h"

#include <algorithm>
#include <array>
#include <map>

namespace hid {

namespace {

constexpr int max_nesting = 32;
constexpr int max_push_depth = 32;
// Usages kept per main item: enough for any real one, and a bound on what a descriptor costs.
constexpr std::size_t max_usages = 1024;
// Larger reports do not exist on any bus HID runs on; the limit keeps the sums in range.
constexpr std::uint64_t max_report_bits = 8ull * 65535;

enum item_type { main_item = 0, global_item = 1, local_item = 2 };
enum main_tag {
    tag_input = 8,
    tag_output = 9,
    tag_collection = 10,
    tag_feature = 11,
    tag_end = 12
};
enum global_tag {
    tag_usage_page = 0,
    tag_report_size = 7,
    tag_report_id = 8,
    tag_report_count = 9,
    tag_push = 10,
    tag_pop = 11
};
enum local_tag { tag_usage = 0, tag_usage_minimum = 1 };

struct globals {
    std::uint32_t usage_page = 0;
    std::uint32_t report_size = 0;
    std::uint32_t report_count = 0;
    std::uint32_t report_id = 0;
};

struct builder {
    // bits[kind][report id] for the collection being read; kind 0 input, 1 output, 2 feature.
    std::array<std::map<std::uint8_t, std::uint64_t>, 3> bits;
    collection_caps caps;
};

int bytes_for(std::uint64_t bits) {
    return static_cast<int>((bits + 7) / 8);
}

void finish(builder& b, std::vector<collection_caps>& out) {
    int* lengths[] = {&b.caps.input_length, &b.caps.output_length, &b.caps.feature_length};
    for (int kind = 0; kind < 3; ++kind) {
        std::uint64_t largest = 0;
        bool any = false;
        for (const auto& [id, n] : b.bits[kind]) {
            largest = std::max(largest, n);
            any = true;
            if (std::find(b.caps.all_ids.begin(), b.caps.all_ids.end(), id) == b.caps.all_ids.end())
                b.caps.all_ids.push_back(id);
            if (kind == 0)
                b.caps.input_ids.push_back(id);
        }
        *lengths[kind] = any ? bytes_for(largest) + 1 : 0;
    }
    out.push_back(std::move(b.caps));
}

descriptor_caps refuse(std::string why) {
    descriptor_caps r;
    r.error = std::move(why);
    return r;
}

} // namespace

descriptor_caps parse_report_descriptor(std::span<const std::uint8_t> d) {
    descriptor_caps result;
    globals g;
    std::vector<globals> stack;
    // Local usages as written: a 2-byte usage takes the usage page in force at its main item,
    // so a Usage Page that follows its Usage still applies to it.
    struct local_usage {
        std::uint32_t value = 0;
        bool extended = false; // a 4-byte usage carries its own page
        std::uint32_t full(std::uint32_t page) const {
            return extended ? value : (page << 16) | (value & 0xFFFF);
        }
    };
    std::vector<local_usage> usages;
    local_usage usage_minimum;
    bool have_minimum = false;
    int depth = 0;
    builder current;
    bool any_report_id = false;

    std::size_t at = 0;
    while (at < d.size()) {
        const std::size_t item_at = at;
        const std::uint8_t prefix = d[at++];
        if (prefix == 0xFE) { // a long item: skipped, as no parser in use gives it meaning
            if (at + 2 > d.size())
                return refuse("long item cut short at byte " + std::to_string(item_at));
            const std::size_t n = d[at];
            at += 2;
            if (at + n > d.size())
                return refuse("long item data cut short at byte " + std::to_string(item_at));
            at += n;
            continue;
        }
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (at + size > d.size())
            return refuse("item at byte " + std::to_string(item_at) + " cut short");
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= static_cast<std::uint32_t>(d[at + i]) << (8 * i);
        at += size;

        if (type == global_item) {
            switch (tag) {
            case tag_usage_page:
                g.usage_page = value;
                break;
            case tag_report_size:
                g.report_size = value;
                break;
            case tag_report_count:
                g.report_count = value;
                break;
            case tag_report_id:
                if (value == 0 || value > 255)
                    return refuse("report ID " + std::to_string(value) + " at byte " +
                                  std::to_string(item_at));
                g.report_id = value;
                any_report_id = true;
                break;
            case tag_push:
                if (stack.size() >= max_push_depth)
                    return refuse("Push nested too deeply at byte " + std::to_string(item_at));
                stack.push_back(g);
                break;
            case tag_pop:
                if (stack.empty())
                    return refuse("Pop without Push at byte " + std::to_string(item_at));
                g = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
            continue;
        }
        if (type == local_item) {
            const local_usage u{value, size == 4};
            if (tag == tag_usage && usages.size() < max_usages)
                usages.push_back(u);
            else if (tag == tag_usage_minimum && !have_minimum) {
                usage_minimum = u;
                have_minimum = true;
            }
            continue;
        }
        // Reserved items are skipped, as the kernel does.
        if (type != main_item)
            continue;

        switch (tag) {
        case tag_collection:
            if (depth == 0) {
                const std::uint32_t u = !usages.empty() ? usages.front().full(g.usage_page)
                                        : have_minimum  ? usage_minimum.full(g.usage_page)
                                                        : g.usage_page << 16;
                current = builder{};
                current.caps.usage_page = static_cast<std::uint16_t>(u >> 16);
                current.caps.usage = static_cast<std::uint16_t>(u & 0xFFFF);
            }
            if (++depth > max_nesting)
                return refuse("collections nested too deeply at byte " + std::to_string(item_at));
            break;
        case tag_end:
            if (depth == 0)
                return refuse("End Collection without Collection at byte " +
                              std::to_string(item_at));
            if (--depth == 0)
                finish(current, result.collections);
            break;
        case tag_input:
        case tag_output:
        case tag_feature: {
            // Outside every collection a report item belongs to no interface: the kernel
            // accepts it, and no collection's lengths count it.
            if (depth == 0)
                break;
            const int kind = tag == tag_input ? 0 : tag == tag_output ? 1 : 2;
            auto& total = current.bits[kind][static_cast<std::uint8_t>(g.report_id)];
            total += static_cast<std::uint64_t>(g.report_size) * g.report_count;
            if (total > max_report_bits)
                return refuse("report larger than 65535 bytes at byte " + std::to_string(item_at));
            break;
        }
        default:
            break;
        }
        usages.clear();
        have_minimum = false;
    }
    if (depth != 0)
        return refuse("collection not closed at the end of the descriptor");
    // A descriptor without a collection is accepted, as the kernel does: its node simply offers
    // no interface.
    result.numbered = any_report_id;
    result.ok = true;
    return result;
}

} // namespace hid
