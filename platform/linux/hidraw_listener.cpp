#include "platform/linux/hidraw_listener.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::uint64_t listener_device_base = 1u << 20;

// One open hidraw node and the listened collections on it.
struct node_reader {
    int fd = -1;
    bool numbered = false;
    std::uint64_t device = 0;
    std::vector<hid::interface_info> collections;
};

} // namespace

hidraw_listener::hidraw_listener(hidraw_bus& bus)
    : bus_(bus), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

hidraw_listener::~hidraw_listener() {
    stop();
    if (wake_fd_ >= 0)
        close(wake_fd_);
}

bool hidraw_listener::listen(int usage_page, int usage) {
    {
        std::lock_guard lk(lock_);
        pairs_.insert({usage_page, usage});
    }
    const std::uint64_t one = 1;
    return wake_fd_ >= 0 && write(wake_fd_, &one, sizeof one) == sizeof one;
}

void hidraw_listener::start(input_source::sink deliver) {
    reader_ = std::jthread(
        [this, deliver = std::move(deliver)](std::stop_token stop) { run(stop, deliver); });
}

void hidraw_listener::stop() {
    if (!reader_.joinable())
        return;
    reader_.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
    reader_.join();
}

void hidraw_listener::run(std::stop_token stop, input_source::sink deliver) {
    udev* ctx = udev_new();
    udev_monitor* monitor = ctx ? udev_monitor_new_from_netlink(ctx, "udev") : nullptr;
    if (monitor) {
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr);
        udev_monitor_enable_receiving(monitor);
    }
    std::map<std::string, node_reader> readers;
    std::uint64_t next_device = listener_device_base;

    // Opens the nodes that now carry a listened collection; closes none (a node that goes
    // away closes itself through POLLHUP).
    auto refresh = [&] {
        std::set<std::pair<int, int>> pairs;
        {
            std::lock_guard lk(lock_);
            pairs = pairs_;
        }
        std::map<std::string, node_reader> wanted;
        for (const hid::interface_info& i : bus_.enumerate()) {
            std::string node;
            int col = 0;
            if (!pairs.contains({i.usage_page, i.usage}) || !split_hidraw_path(i.path, node, col))
                continue;
            wanted[node].collections.push_back(i);
            wanted[node].numbered = i.numbered;
        }
        for (auto& [node, r] : wanted) {
            if (readers.contains(node)) {
                readers[node].collections = r.collections;
                continue;
            }
            r.fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (r.fd < 0)
                continue;
            r.device = next_device++;
            readers.emplace(node, std::move(r));
        }
    };
    refresh();

    std::uint8_t raw[4096];
    while (!stop.stop_requested()) {
        std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
        if (monitor)
            fds.push_back({udev_monitor_get_fd(monitor), POLLIN, 0});
        const std::size_t first = fds.size();
        std::vector<std::string> nodes;
        for (const auto& [node, r] : readers) {
            fds.push_back({r.fd, POLLIN, 0});
            nodes.push_back(node);
        }
        if (poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            std::uint64_t n;
            [[maybe_unused]] const ssize_t got = read(wake_fd_, &n, sizeof n);
            refresh();
        }
        if (monitor && (fds[1].revents & POLLIN)) {
            if (udev_device* d = udev_monitor_receive_device(monitor)) {
                const char* action = udev_device_get_action(d);
                const char* devnode = udev_device_get_devnode(d);
                if (action && devnode && std::strcmp(action, "add") == 0) {
                    for (const hid::interface_info& i : bus_.enumerate())
                        if (i.path.starts_with(std::string(devnode) + "|"))
                            deliver({ms_clock(), device_arrival{i.path}});
                    refresh();
                }
                udev_device_unref(d);
            }
        }
        for (std::size_t k = first; k < fds.size(); ++k) {
            const auto it = readers.find(nodes[k - first]);
            if (it == readers.end() || fds[k].revents == 0)
                continue;
            node_reader& r = it->second;
            const ssize_t n = (fds[k].revents & POLLIN) ? read(r.fd, raw, sizeof raw) : -1;
            if (n <= 0) {
                close(r.fd);
                readers.erase(it);
                continue;
            }
            // Sort the report to its collection by its ID; unnumbered reports get ID 0.
            const std::uint8_t id = r.numbered ? raw[0] : 0;
            const auto col = std::find_if(
                r.collections.begin(), r.collections.end(), [&](const hid::interface_info& i) {
                    return std::find(i.input_ids.begin(), i.input_ids.end(), id) !=
                           i.input_ids.end();
                });
            if (col == r.collections.end())
                continue;
            hid_packet p;
            p.device = r.device;
            p.device_name = col->path;
            if (!r.numbered)
                p.report.push_back(0);
            p.report.insert(p.report.end(), raw, raw + n);
            if (p.report.size() < max_packet_bytes)
                deliver({ms_clock(), std::move(p)});
        }
    }
    for (auto& [node, r] : readers)
        close(r.fd);
    if (monitor)
        udev_monitor_unref(monitor);
    if (ctx)
        udev_unref(ctx);
}

} // namespace platform
