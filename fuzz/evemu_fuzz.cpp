// libFuzzer target: any bytes as an evemu recording, read and framed as a replay does, and each
// mouse report counted as the mouse test counts it. Nothing may overflow or read out of
// bounds, time never runs backwards, and the cursor stays on the screen.
#include "features/mouse/mouse_counters.h"
#include "features/mouse/wheel_notches.h"
#include "platform/recording/evdev_frame.h"
#include "platform/recording/replay_source.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int screen_w = 1920, screen_h = 1080;

void count_as_the_mouse_test(mouse_counters& c, wheel_notches& wheel, wheel_notches& hwheel,
                             const mouse_packet& m) {
    if (m.button_flags & mouse_flag::wheel)
        c.add_wheel(false, wheel.add(m.wheel_data));
    if (m.button_flags & mouse_flag::hwheel)
        c.add_wheel(true, hwheel.add(m.hwheel_data));
    c.add_movement(m.dx, m.dy);
    c.move_cursor(m.dx, m.dy, screen_w, screen_h);
    if (c.cursor_pos.x < 0 || c.cursor_pos.x >= screen_w || c.cursor_pos.y < 0 ||
        c.cursor_pos.y >= screen_h)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto rec = platform::parse_evemu({reinterpret_cast<const char*>(data), size});
    platform::evdev_framer framer(1);
    std::vector<raw_packet> out;
    mouse_counters counters;
    wheel_notches wheel, hwheel;
    std::int64_t last = 0;
    for (const auto& e : rec.events) {
        if (e.time_us < last)
            std::abort();
        last = e.time_us;
        framer.feed({static_cast<std::uint32_t>(e.time_us / 1000), e.type, e.code, e.value}, out);
        for (const auto& p : out)
            if (const auto* m = std::get_if<mouse_packet>(&p.data))
                count_as_the_mouse_test(counters, wheel, hwheel, *m);
        out.clear();
    }
    // The label reads as printf would lay it out, whatever the counts reached.
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "X:%-4d   Y:%-4d\r\nx:%-5lld  y:%-5lld\r\nW:%-4lld   T:%-4lld",
                  counters.cursor_pos.x, counters.cursor_pos.y, counters.move_total_x,
                  counters.move_total_y, counters.wheel_count_w, counters.wheel_count_t);
    if (counter_text(counters) != expected)
        std::abort();
    return 0;
}
