// libFuzzer target: any bytes as a report descriptor. The parser must never read out of
// bounds, and what it accepts must be self-consistent.
#include "hid/report_descriptor.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto caps = hid::parse_report_descriptor({data, size});
    if (!caps.ok && !caps.collections.empty())
        std::abort(); // a refusal reports no collection
    for (const auto& c : caps.collections)
        if (c.input_length < 0 || c.input_length > 65536 || c.output_length < 0 ||
            c.feature_length < 0)
            std::abort();
    return 0;
}
