/*
 * Plays a recorded input session back at its own pace. Opening parses the whole file into events
 * timed from the first one; starting runs a thread that waits for each event's moment, feeds it to
 * a framer and hands the resulting packets to the sink. The thread reads the recording without a
 * lock, since nothing changes it after opening, and must be joined before the object goes.
 */
#include "platform/linux/replay_source.h"

#include "platform/clock.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

constexpr std::uint64_t replay_device = 1;

// Expects the caller to have checked the leading "E:". The outputs are set only when every field
// was read. The line below gives sec 1331553248 and usec 67422, so time_us is 1331553248067422;
// what follows the value is ignored, a carriage return too.
bool parse_event_line(std::string_view line, std::int64_t& time_us, recorded_event& ev) {
    // E: 1331553248.067422 0002 0001 -1
    line.remove_prefix(2);
    auto skip_blanks = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    auto number = [&](auto& out, int base) {
        skip_blanks();
        const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), out, base);
        if (ec != std::errc())
            return false;
        line.remove_prefix(static_cast<std::size_t>(end - line.data()));
        return true;
    };
    std::int64_t sec = 0;
    std::uint32_t usec = 0;
    std::uint32_t type = 0, code = 0;
    std::int32_t value = 0;
    if (!number(sec, 10) || line.empty() || line.front() != '.')
        return false;
    line.remove_prefix(1);
    if (!number(usec, 10) || !number(type, 16) || !number(code, 16) || !number(value, 10))
        return false;
    if (usec >= 1000000 || type > 0xFFFF || code > 0xFFFF)
        return false;
    time_us = sec * 1000000 + usec;
    ev.type = static_cast<std::uint16_t>(type);
    ev.code = static_cast<std::uint16_t>(code);
    ev.value = value;
    return true;
}

} // namespace

recording parse_evemu(std::string_view text) {
    recording rec;
    std::int64_t first_us = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.starts_with("E:"))
            continue;
        recorded_event ev;
        std::int64_t t = 0;
        if (!parse_event_line(line, t, ev)) {
            ++rec.skipped_lines;
            continue;
        }
        // Times of 5.000000, 5.010000 and 5.004000 become 0, 10000 and 10000, so due times never
        // run backwards.
        if (rec.events.empty())
            first_us = t;
        // Recordings are in time order; a step back is played at once.
        ev.time_us = std::max<std::int64_t>(t - first_us,
                                            rec.events.empty() ? 0 : rec.events.back().time_us);
        rec.events.push_back(ev);
    }
    return rec;
}

std::unique_ptr<replay_source> replay_source::open(const std::string& path, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot read the recording " + path;
        return nullptr;
    }
    std::stringstream buf;
    buf << f.rdbuf();
    recording rec = parse_evemu(buf.str());
    if (rec.events.empty()) {
        error =
            path + " holds no events (expected evemu-record lines 'E: sec.usec type code value')";
        return nullptr;
    }
    return std::unique_ptr<replay_source>(new replay_source(std::move(rec)));
}

replay_source::~replay_source() {
    stop();
}

bool replay_source::start(sink deliver) {
    reader_ = std::jthread([this, deliver = std::move(deliver)](std::stop_token stop) {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        const std::uint32_t start_ms = ms_clock();
        evdev_framer framer(replay_device);
        std::vector<raw_packet> packets;
        std::mutex m;
        std::condition_variable_any cv;
        for (const recorded_event& ev : recording_.events) {
            // Counted from the start, not from the previous event, so that small delays do not add
            // up.
            const auto due = start + std::chrono::microseconds(ev.time_us);
            if (due > clock::now()) {
                std::unique_lock lk(m);
                // Nobody notifies and the predicate stays false: the wait ends at the due time, or
                // early on a stop request.
                cv.wait_until(lk, stop, due, [] { return false; });
            }
            if (stop.stop_requested())
                return;
            // Stamped with the recorded time, not the moment of delivery, so a late thread keeps
            // the spacing: an event at 2500 us gets start_ms + 2.
            const auto ms = static_cast<std::uint32_t>(start_ms + ev.time_us / 1000);
            framer.feed({ms, ev.type, ev.code, ev.value}, packets);
            if (framer.awaiting_resync())
                framer.resync({}, packets, ms); // a recording has no device to ask
            for (raw_packet& p : packets)
                deliver(std::move(p));
            packets.clear();
        }
    });
    return true;
}

// No delivery is under way once this returns. The sink must not call it, as a thread cannot join
// itself.
void replay_source::stop() {
    if (reader_.joinable()) {
        reader_.request_stop();
        reader_.join();
    }
}

} // namespace platform
