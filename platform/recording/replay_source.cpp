/*
 * Reads event lines from a text stream, times them from the first event and feeds them through an
 * evdev_framer, whose packets go to a sink. open_recording checks a file and rewinds it for both
 * users: read_recording runs through it on the caller's thread without waiting, while play runs on
 * a thread of its own and waits until events are due. evemu_reader carries the first time, the
 * latest time and the damage counts from one next call to the following one, so a single reader
 * must go over the stream from its start. Both users announce the device before its first packets.
 */
#include "platform/recording/replay_source.h"
#include "platform/utf8_path.h"

#include "platform/clock.h"
#include "platform/recording/evdev_frame.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

// Not 0, which in a packet means that no physical device produced it.
constexpr std::uint64_t replay_device = 1;
// Past this, a time stamp is not one a kernel gives (about year 5000).
constexpr std::int64_t max_seconds = 100'000'000'000;
// Events due within this time are played in one go: waking for each report would cost more
// than the whole program, and the packets keep their recorded time stamps anyway.
constexpr auto play_ahead = std::chrono::milliseconds(4);
// The longest wait a recording can ask for, whatever its time stamps say.
constexpr std::int64_t max_offset_us = 1'000'000'000'000;
// Packets go to the UI thread at least this many at a time, even when the replay runs behind
// or as fast as it can.
constexpr std::size_t delivery_batch = 64;

// This and the readers below consume their text from the front of `s`, so that calls can be
// chained along a line.
void skip_blanks(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
}

// from_chars skips no blanks itself, and reports a number too large for T as an error instead of
// wrapping it. On failure `s` has lost only its blanks.
template <class T> bool read_number(std::string_view& s, T& out, int base) {
    skip_blanks(s);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    if (ec != std::errc())
        return false;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return true;
}

// The fraction after the point as microseconds: ".5" is half a second, ".000001" one
// microsecond; digits past the sixth are below a microsecond.
bool read_fraction_us(std::string_view& s, std::int64_t& us) {
    std::size_t digits = 0;
    us = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
        // Later digits are counted but not added: "1234567" gives 123456 with digits at 7. Ten
        // digits or more make the line damaged.
        if (digits < 6)
            us = us * 10 + (s[digits] - '0');
        ++digits;
    }
    if (digits == 0 || digits > 9)
        return false;
    // Short fractions are scaled up: "5" is read as 5 and multiplied by ten five times, giving
    // 500000.
    for (std::size_t d = digits; d < 6; ++d)
        us *= 10;
    s.remove_prefix(digits);
    return true;
}

// "E: 1331553248.067422 0002 0001 -1"
bool parse_event_line(std::string_view line, std::int64_t& time_us, recorded_event& ev) {
    // The caller has checked for "E:"; removing two characters from a shorter view would be
    // undefined.
    line.remove_prefix(2);
    std::int64_t sec = 0, frac_us = 0;
    std::uint32_t type = 0, code = 0;
    std::int32_t value = 0;
    // The limit on seconds also keeps the sum below in range: 10^11 seconds are 10^17
    // microseconds, well within 64 bits.
    if (!read_number(line, sec, 10) || sec < 0 || sec > max_seconds || line.empty() ||
        line.front() != '.')
        return false;
    line.remove_prefix(1);
    if (!read_fraction_us(line, frac_us) || !read_number(line, type, 16) ||
        !read_number(line, code, 16) || !read_number(line, value, 10))
        return false;
    // Newer evemu writes a comment after the value.
    skip_blanks(line);
    // Lines are split at '\n' alone, so a file with Windows line ends leaves a '\r' here.
    if (!line.empty() && line != "\r" && line.front() != '#')
        return false;
    // Both were read as 32 bits; without this check the casts would turn a type of 10002 hex into
    // 0002.
    if (type > 0xFFFF || code > 0xFFFF)
        return false;
    time_us = sec * 1'000'000 + frac_us;
    ev.type = static_cast<std::uint16_t>(type);
    ev.code = static_cast<std::uint16_t>(code);
    ev.value = value;
    return true;
}

} // namespace

// Returns false only when the stream ends before any byte of a line, so a last line without a
// newline still counts.
bool evemu_reader::read_line(std::string& line) {
    line.clear();
    bool any = false, too_long = false;
    for (;;) {
        // A line that crosses the end of a block stays in `line`, and the loop appends its rest
        // from the next block.
        if (block_pos_ == block_.size()) {
            constexpr std::size_t block_size = 64 * 1024;
            block_.resize(block_size);
            const std::streamsize got = in_.rdbuf()->sgetn(block_.data(), block_size);
            // Shrinking the block to what was read makes its size the end of the valid data; an
            // empty block means the end of the stream.
            block_.resize(static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
            block_pos_ = 0;
            if (block_.empty())
                break;
        }
        any = true;
        const char* start = block_.data() + block_pos_;
        const std::size_t left = block_.size() - block_pos_;
        const auto* end = static_cast<const char*>(std::memchr(start, '\n', left));
        const std::size_t length = end ? static_cast<std::size_t>(end - start) : left;
        // With 1000 characters held and 100 more to come, room is 24: those are kept and too_long
        // is set. The rest is skipped up to the newline, so memory stays bounded.
        const std::size_t room = max_line - std::min(line.size(), max_line);
        too_long = too_long || length > room;
        line.append(start, std::min(length, room));
        block_pos_ += length + (end ? 1 : 0);
        if (end)
            break;
    }
    if (too_long)
        line = "E: (longer than any event line)";
    return any;
}

// "N: Saitek Cyborg R.A.T.5 Mouse" and "I: 0003 06a3 0cd7 0111": who made the recording.
void evemu_reader::read_description(std::string_view line) {
    if (line.starts_with("N:")) {
        line.remove_prefix(2);
        skip_blanks(line);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        device_.name = std::string(line.substr(0, 256));
    } else if (line.starts_with("I:")) {
        line.remove_prefix(2);
        std::uint16_t bus = 0, vendor = 0, product = 0;
        // The three numbers are stored together or not at all, so a broken line leaves no
        // half-filled identity.
        if (read_number(line, bus, 16) && read_number(line, vendor, 16) &&
            read_number(line, product, 16)) {
            device_.bus = bus;
            device_.vendor = vendor;
            device_.product = product;
        }
    }
}

bool evemu_reader::next(recorded_event& ev) {
    std::string& line = line_text_;
    while (read_line(line)) {
        ++line_;
        if (!line.starts_with("E:")) {
            // Descriptions after the first event are ignored, so what device() returns no longer
            // changes from then on.
            if (!have_first_)
                read_description(line);
            continue;
        }
        std::int64_t t = 0;
        // A failed parse leaves `t` and `ev` untouched, and the first good event still sets the
        // zero of time.
        if (!parse_event_line(line, t, ev)) {
            ++damaged_;
            continue;
        }
        if (!have_first_) {
            first_us_ = t;
            have_first_ = true;
        }
        // Recordings are in time order; a step back is played at once, and its events carry
        // no stamp until the time has caught up.
        ev.stamped = t - first_us_ >= last_us_;
        // For offsets 0, 100, 90, 95, 100 the third and fourth events are unstamped and get time
        // 100; the last has caught up and is stamped again.
        if (!ev.stamped && steps_back_++ == 0)
            first_step_back_line_ = line_;
        // Taking the larger value keeps time_us from ever falling, so the due times in play never
        // run backwards.
        last_us_ = std::max(t - first_us_, last_us_);
        ev.time_us = last_us_;
        return true;
    }
    return false;
}

std::string evemu_reader::warnings(const std::string& path) const {
    std::string out;
    if (damaged_ > 0)
        out += path + ": " + std::to_string(damaged_) + " damaged line(s) passed over";
    if (steps_back_ > 0)
        out += (out.empty() ? "" : "\n") + path + " line " + std::to_string(first_step_back_line_) +
               ": the time steps back (" + std::to_string(steps_back_) +
               " event(s)): a damaged recording; those reports are left out of the timing and "
               "the switch faults";
    return out;
}

recording parse_evemu(std::string_view text) {
    std::istringstream in{std::string(text)};
    evemu_reader reader(in);
    recording rec;
    recorded_event ev;
    while (reader.next(ev))
        rec.events.push_back(ev);
    rec.skipped_lines = reader.damaged_lines();
    return rec;
}

std::optional<std::ifstream> open_recording(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no recording was named";
        return std::nullopt;
    }
    std::error_code failed;
    // The error_code form does not throw, and status follows links, so a link to a regular file is
    // accepted.
    const auto kind = std::filesystem::status(utf8_path(path), failed).type();
    if (failed || kind == std::filesystem::file_type::not_found) {
        error = "cannot read the recording " + path + ": " + path_problem(utf8_path(path), failed);
        return std::nullopt;
    }
    // A device, a FIFO or a folder is no recording: reading one could block or never end.
    if (kind != std::filesystem::file_type::regular) {
        error = path + " is not a recording file";
        return std::nullopt;
    }
    std::ifstream file(utf8_path(path), std::ios::binary);
    if (!file) {
        error = "cannot read the recording " + path;
        return std::nullopt;
    }
    // The probe reads ahead and is then thrown away, so the file must go back to its start: the
    // real reader needs the description lines and the first event again.
    evemu_reader probe(file);
    recorded_event first;
    if (!probe.next(first)) {
        error =
            path + " holds no events (expected evemu-record lines 'E: sec.usec type code value')";
        return std::nullopt;
    }
    // A state flag left by the probe could make seekg fail, so clear comes first.
    file.clear();
    file.seekg(0);
    return file;
}

std::unique_ptr<replay_source> replay_source::open(const std::string& path, double speed,
                                                   std::string& error) {
    auto file = open_recording(path, error);
    if (!file)
        return nullptr;
    // The constructor is private, which make_unique cannot reach.
    return std::unique_ptr<replay_source>(new replay_source(path, std::move(*file), speed));
}

bool read_recording(const std::string& path, const input_source::sink& deliver, int& damaged_lines,
                    std::string& error) {
    auto file = open_recording(path, error);
    if (!file)
        return false;
    evemu_reader reader(*file);
    evdev_framer framer(replay_device);
    std::vector<raw_packet> packets;
    recorded_event ev;
    bool announced = false;
    while (reader.next(ev)) {
        // The announcement waits for the first event because the description is complete only
        // then, and it goes ahead of that event's packets.
        if (!announced) {
            packets.push_back({0, reader.device(replay_device)});
            announced = true;
        }
        // The recording's time from a second on, so that no stamp is 0 ("none").
        const auto ms = static_cast<std::uint32_t>((ev.time_us + 1'000'000) / 1000);
        // An event 2500 microseconds in gets 1002 ms and a stamp of 1002500. One whose time
        // stepped back keeps its milliseconds but has the stamp 0.
        framer.feed({ms, ev.type, ev.code, ev.value, ev.stamp(1'000'000u)}, packets);
        // Nothing here clears `packets` after a delivery, so the sink must leave it empty, as
        // packet_queue::post does; leftovers would be handed over again.
        if (packets.size() >= 4096)
            deliver(packets);
    }
    if (!packets.empty())
        deliver(packets);
    damaged_lines = reader.damaged_lines();
    if (reader.steps_back() > 0)
        std::fprintf(stderr, "testap: %s\n", reader.warnings(path).c_str());
    return true;
}

replay_source::~replay_source() {
    // The thread uses file_ and finished_ through `this`, so it has to end before the members are
    // destroyed.
    stop();
}

bool replay_source::start(sink deliver) {
    // jthread passes its own stop token as the first argument, the one that request_stop in stop()
    // triggers. The sink moves into the lambda and lives as long as the thread's work.
    reader_ = std::jthread(
        [this, deliver = std::move(deliver)](std::stop_token stop) { play(stop, deliver); });
    return true;
}

void replay_source::play(std::stop_token stop, const sink& deliver) {
    using clock = std::chrono::steady_clock;
    // Three clocks are read side by side so that the first event means "now" on each: steady_clock
    // for waiting, ms_clock for time_ms and CLOCK_MONOTONIC for time_us.
    const auto start = clock::now();
    const std::uint32_t start_ms = ms_clock();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t start_us = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
                                   static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    evemu_reader reader(file_);
    evdev_framer framer(replay_device);
    std::vector<raw_packet> packets;
    std::mutex m;
    std::condition_variable_any cv;
    recorded_event ev;
    bool announced = false;
    while (!stop.stop_requested() && reader.next(ev)) {
        if (!announced) {
            packets.push_back({start_ms, reader.device(replay_device)});
            announced = true;
        }
        // A speed of 0 skips all waiting, and the division with it.
        if (speed_ > 0) {
            // At speed 2 an event one second in is due after 500000 microseconds. The limit
            // applies while the value is still a double, since casting one too large for 64 bits
            // is undefined.
            const auto offset = std::chrono::microseconds(static_cast<std::int64_t>(
                std::min<double>(static_cast<double>(ev.time_us) / speed_, max_offset_us)));
            const auto due = start + offset;
            if (due > clock::now() + play_ahead) {
                // What has gathered goes out before the sleep; otherwise it would reach the sink
                // only after the wait.
                if (!packets.empty())
                    deliver(packets);
                std::unique_lock lk(m);
                // No one notifies cv, and the predicate is false throughout, so a spurious wake
                // goes back to waiting. Only the due time or a stop request ends it; the mutex
                // guards no data.
                cv.wait_until(lk, stop, due, [] { return false; });
            }
        }
        const auto ms =
            static_cast<std::uint32_t>(start_ms + static_cast<std::uint64_t>(ev.time_us / 1000));
        // Both times use the recorded offset, undivided by speed_, so a fast replay keeps the
        // intervals of the recording.
        framer.feed({ms, ev.type, ev.code, ev.value, ev.stamp(start_us)}, packets);
        if (packets.size() >= delivery_batch)
            deliver(packets);
    }
    // After a stop request the remaining packets are discarded.
    if (!packets.empty() && !stop.stop_requested())
        deliver(packets);
    // Set after the last delivery, so whoever sees finished() true knows that the sink has been
    // given everything.
    finished_ = !stop.stop_requested();
    if (const std::string warnings = reader.warnings(path_); !warnings.empty())
        std::fprintf(stderr, "testap: %s\n", warnings.c_str());
}

void replay_source::stop() {
    // A source that never started or has already stopped is not joinable, so a second call does
    // nothing. After join the sink is called no more; calling this from the sink itself would make
    // the thread wait for itself.
    if (reader_.joinable()) {
        reader_.request_stop();
        reader_.join();
    }
}

} // namespace platform
