#include "platform/windows/win_hid_listener.h"

#include "platform/system.h"
#include "platform/windows/raw_input_reader.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/utf16.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {
// Apart from the Raw Input devices' handles, which are pointers.
constexpr std::uint64_t listener_device_base = 1u << 20;
// A report longer than any HID report the system passes on.
constexpr std::size_t max_report_bytes = 16384;

} // namespace

struct win_hid_listener::reader {
    std::string path;
    std::uint64_t device = 0;
    unique_handle file;
    unique_handle event;
    OVERLAPPED pending{};
    std::vector<std::uint8_t> buffer;
    // A read was started and the system has not yet been asked for its result: the buffer and
    // `pending` are the system's until then. A read refused at once never sets the event.
    bool in_flight = false;

    // Starts the next read; false when the interface refuses it.
    bool start_read() {
        ResetEvent(pending.hEvent);
        if (ReadFile(file.get(), buffer.data(), DWORD(buffer.size()), nullptr, &pending)) {
            in_flight = true; // finished at once: the event is set
            return true;
        }
        in_flight = GetLastError() == ERROR_IO_PENDING;
        return in_flight;
    }
    // The result of the read whose event is set; false when it failed.
    bool finish_read(DWORD& got) {
        in_flight = false;
        return GetOverlappedResult(file.get(), &pending, &got, FALSE) != 0;
    }
    // Cancels the read in flight and waits, at most a second, for the system to let go of it;
    // false when it did not.
    bool cancel_read() {
        if (!in_flight)
            return true;
        CancelIoEx(file.get(), &pending);
        if (WaitForSingleObject(pending.hEvent, 1000) != WAIT_OBJECT_0)
            return false;
        DWORD ignored = 0;
        finish_read(ignored);
        return true;
    }
};

namespace {

// Frees a reader once its read is over. One whose read the system still holds after the
// cancel is left allocated: freeing it would let the system write into freed memory.
void close_reader(std::unique_ptr<win_hid_listener::reader> r) {
    if (r && !r->cancel_read())
        static_cast<void>(r.release());
}

} // namespace

win_hid_listener::win_hid_listener(hid::bus& bus)
    : bus_(bus), wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      next_device_(listener_device_base) {}

win_hid_listener::~win_hid_listener() {
    stop();
}

bool win_hid_listener::listen(int usage_page, int usage) {
    {
        std::lock_guard lk(lock_);
        pairs_.insert({usage_page, usage});
    }
    refresh();
    return wake_.valid();
}

void win_hid_listener::refresh() {
    if (wake_.valid())
        SetEvent(wake_.get());
}

void win_hid_listener::start(input_source::sink deliver) {
    if (!wake_.valid() || thread_.joinable())
        return;
    deliver_ = std::move(deliver);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void win_hid_listener::stop() {
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    refresh();
    thread_.join();
}

void win_hid_listener::run(std::stop_token stop) {
    name_this_thread("hid reports");
    open_listened_interfaces();
    std::vector<HANDLE> waits;
    std::vector<reader*> order;
    while (!stop.stop_requested()) {
        waits.assign(1, wake_.get());
        order.clear();
        // A wait takes at most 64 handles: the wake event and 63 interfaces.
        for (auto& [path, r] : readers_) {
            if (waits.size() == MAXIMUM_WAIT_OBJECTS)
                break;
            waits.push_back(r->pending.hEvent);
            order.push_back(r.get());
        }
        const DWORD which =
            WaitForMultipleObjects(DWORD(waits.size()), waits.data(), FALSE, INFINITE);
        if (stop.stop_requested())
            break;
        if (which == WAIT_OBJECT_0) {
            open_listened_interfaces();
            continue;
        }
        const DWORD index = which - WAIT_OBJECT_0 - 1;
        if (index >= order.size())
            continue;
        reader* r = order[index];
        if (!take_report(*r)) {
            const auto gone = readers_.find(r->path);
            close_reader(std::move(gone->second));
            readers_.erase(gone);
            reading_ = readers_.size();
        }
    }
    for (auto& [path, r] : readers_)
        close_reader(std::move(r));
    readers_.clear();
    reading_ = 0;
}

bool win_hid_listener::take_report(reader& r) {
    DWORD got = 0;
    if (!r.finish_read(got))
        return false;
    // Byte 0 is the report ID, 0 for a device without IDs, as the packets want it.
    if (got > 0 && deliver_) {
        hid_packet p;
        p.device = r.device;
        p.device_name = r.path;
        p.report.assign(r.buffer.begin(), r.buffer.begin() + got);
        if (p.report.size() < max_packet_bytes) {
            std::vector<raw_packet> packets{
                {static_cast<std::uint32_t>(performance_time_us() / 1000), std::move(p)}};
            deliver_(packets);
        }
    }
    return r.start_read();
}

// Opens the interfaces that now carry a listened collection and are not read yet; one that
// goes away closes when its read fails.
void win_hid_listener::open_listened_interfaces() {
    std::set<std::pair<int, int>> pairs;
    {
        std::lock_guard lk(lock_);
        pairs = pairs_;
    }
    if (pairs.empty())
        return;
    for (const hid::interface_info& i : bus_.enumerate().interfaces) {
        if (!pairs.contains({i.usage_page, i.usage}) || readers_.contains(i.path))
            continue;
        auto r = std::make_unique<reader>();
        r->path = i.path;
        r->file.reset(CreateFileW(wide_of(i.path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr));
        r->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        r->pending.hEvent = r->event.get();
        r->buffer.resize(
            std::clamp<std::size_t>(std::size_t(std::max(i.input_length, 1)), 1, max_report_bytes));
        if (!r->file.valid() || !r->event.valid() || !r->start_read())
            continue;
        r->device = next_device_++;
        readers_[i.path] = std::move(r);
    }
    reading_ = readers_.size();
}

} // namespace platform
