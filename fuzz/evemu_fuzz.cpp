// libFuzzer target: any bytes as an evemu recording, read and framed as a replay does. Nothing
// may overflow or read out of bounds, and time never runs backwards.
#include "platform/recording/evdev_frame.h"
#include "platform/recording/replay_source.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto rec = platform::parse_evemu({reinterpret_cast<const char*>(data), size});
    platform::evdev_framer framer(1);
    std::vector<raw_packet> out;
    std::int64_t last = 0;
    for (const auto& e : rec.events) {
        if (e.time_us < last)
            std::abort();
        last = e.time_us;
        framer.feed({static_cast<std::uint32_t>(e.time_us / 1000), e.type, e.code, e.value}, out);
    }
    return 0;
}
