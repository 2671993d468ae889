/*
 * One reader thread owns the open nodes and does the reading. listen() only records a pair and
 * wakes it; on a wake, and after a node is added, open_listened_nodes matches the pairs against a
 * fresh enumeration and hands new descriptors to watch_. From there read_node turns input reports
 * into packets and passes them to the sink given to start(). The pairs are shared with other
 * threads under lock_; readers_ belongs to the reader.
 */
#include "platform/linux/hidraw_listener.h"

#include "platform/clock.h"
#include "platform/system.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr std::uint64_t listener_device_base = 1u << 20;
// The kernel's limit for one HID report.
constexpr std::size_t max_report_bytes = 16384;
} // namespace

hidraw_listener::hidraw_listener(hidraw_bus& bus, const std::string& subsystem)
    : bus_(bus), watch_(subsystem), next_device_(listener_device_base) {
    watch_.on_wake([this] { open_listened_nodes(); });
    watch_.on_hotplug([this](const std::string& action, udev_device* d) {
        on_hotplug(action, udev_device_get_devnode(d));
    });
}

hidraw_listener::~hidraw_listener() {
    stop();
}

bool hidraw_listener::listen(int usage_page, int usage) {
    {
        std::lock_guard lk(lock_);
        pairs_.insert({usage_page, usage});
    }
    watch_.wake();
    return true;
}

void hidraw_listener::start(input_source::sink deliver) {
    // Set before the thread exists, so the reader can use it without a lock.
    deliver_ = std::move(deliver);
    reader_ = std::jthread([this](std::stop_token stop) {
        name_this_thread("hidraw");
        open_listened_nodes();
        watch_.run(stop);
    });
}

void hidraw_listener::stop() {
    if (!reader_.joinable())
        return;
    // Stop is requested before the wake, so the woken loop finds it set.
    reader_.request_stop();
    watch_.wake();
    reader_.join();
}

// Opens the nodes that now carry a listened collection; a node that goes away closes itself
// when its read fails.
void hidraw_listener::open_listened_nodes() {
    std::set<std::pair<int, int>> pairs;
    {
        std::lock_guard lk(lock_);
        // A copy, so that listen() does not wait on lock_ while the bus is enumerated.
        pairs = pairs_;
    }
    std::map<std::string, listened_node> wanted;
    for (const hid::interface_info& i : bus_.enumerate().interfaces) {
        std::string node;
        int col = 0;
        if (!pairs.contains({i.usage_page, i.usage}) || !split_hidraw_path(i.path, node, col))
            continue;
        // Collections of one node share one descriptor, so they are gathered under the node's name
        // first.
        listened_node& r = wanted[node];
        r.node = node;
        r.collections.push_back(i);
        r.numbered = i.numbered;
    }
    for (auto& [node, r] : wanted) {
        // At least one byte: a read into an empty buffer returns 0, which would pass for a node
        // that is gone.
        std::size_t longest = 1;
        for (const hid::interface_info& i : r.collections)
            longest = std::max<std::size_t>(longest, static_cast<std::size_t>(i.input_length));
        r.buffer.resize(std::min(longest, max_report_bytes));
        if (const auto it = readers_.find(node); it != readers_.end() && watch_.watches(node)) {
            // Already open: the entry is updated in place, because the watch callback holds a
            // pointer to it, and the device number stays.
            it->second->collections = r.collections;
            it->second->buffer = std::move(r.buffer);
            continue;
        }
        unique_fd fd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd)
            continue;
        r.device = next_device_++;
        // On the heap, so its address holds while readers_ changes.
        auto reader = std::make_unique<listened_node>(std::move(r));
        listened_node* raw = reader.get();
        readers_[node] = std::move(reader);
        watch_.add(node, std::move(fd), [this, raw](int fd) { return read_node(*raw, fd); });
    }
}

void hidraw_listener::on_hotplug(const std::string& action, const char* devnode) {
    if (!devnode)
        return;
    if (action == "remove") {
        std::vector<raw_packet> gone{{ms_clock(), device_arrival{devnode, true}}};
        if (deliver_)
            deliver_(gone);
        return;
    }
    if (action != "add")
        return;
    std::vector<raw_packet> arrivals;
    // The bar keeps /dev/hidraw1 from matching the paths of /dev/hidraw12.
    for (const hid::interface_info& i : bus_.enumerate().interfaces)
        if (i.path.starts_with(std::string(devnode) + "|"))
            arrivals.push_back({ms_clock(), device_arrival{i.path}});
    if (!arrivals.empty() && deliver_)
        deliver_(arrivals);
    open_listened_nodes();
}

bool read_listened_reports(int fd, listened_node& r, std::vector<raw_packet>& out) {
    for (;;) {
        const ssize_t n = ::read(fd, r.buffer.data(), r.buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        if (n <= 0)
            return false;
        const auto bytes =
            std::span<const std::uint8_t>(r.buffer.data(), static_cast<std::size_t>(n));
        // Reports of collections nobody listens to arrive on the same descriptor; their ID finds
        // no match below and they are dropped.
        const std::uint8_t id = report_id_of(bytes, r.numbered);
        const auto col = std::find_if(
            r.collections.begin(), r.collections.end(), [&](const hid::interface_info& i) {
                return std::find(i.input_ids.begin(), i.input_ids.end(), id) != i.input_ids.end();
            });
        if (col == r.collections.end())
            continue;
        hid_packet p;
        p.device = r.device;
        p.device_name = col->path;
        p.report = framed_report(bytes, r.numbered);
        // The limit applies to the framed length, ID byte included; a report of max_packet_bytes
        // or more is dropped.
        if (p.report.size() < max_packet_bytes)
            out.push_back({ms_clock(), std::move(p)});
    }
}

bool hidraw_listener::read_node(listened_node& r, int fd) {
    std::vector<raw_packet> packets;
    const bool open = read_listened_reports(fd, r, packets);
    if (!packets.empty() && deliver_)
        deliver_(packets);
    if (!open) {
        // A copy, since erasing the entry destroys r and the name in it.
        const std::string node = r.node;
        readers_.erase(node);
    }
    return open;
}

} // namespace platform
