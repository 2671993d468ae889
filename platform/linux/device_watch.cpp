#include "platform/linux/device_watch.h"

#include <cerrno>
#include <cstdint>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <vector>

namespace platform {

device_watch::device_watch(const std::string& subsystem)
    : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    udev_ = udev_new();
    if (!udev_ || subsystem.empty())
        return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_) {
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, subsystem.c_str(), nullptr);
        udev_monitor_enable_receiving(monitor_);
    }
}

device_watch::~device_watch() {
    nodes_.clear();
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

void device_watch::add(const std::string& node, unique_fd fd, reader read) {
    nodes_[node] = {std::move(fd), std::move(read)};
}

void device_watch::remove(const std::string& node) {
    nodes_.erase(node);
}

void device_watch::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
}

void device_watch::receive_hotplug() {
    udev_device* d = udev_monitor_receive_device(monitor_);
    if (!d)
        return;
    const char* action = udev_device_get_action(d);
    if (action && hotplug_)
        hotplug_(action, d);
    udev_device_unref(d);
}

void device_watch::poll_once(int timeout_ms) {
    std::vector<pollfd> fds{{wake_fd_.get(), POLLIN, 0}};
    if (monitor_)
        fds.push_back({udev_monitor_get_fd(monitor_), POLLIN, 0});
    const std::size_t first_node = fds.size();
    std::vector<std::string> names;
    names.reserve(nodes_.size());
    for (const auto& [name, n] : nodes_) {
        fds.push_back({n.fd.get(), POLLIN, 0});
        names.push_back(name);
    }
    // EINTR and a time-out both end the wait with nothing to do.
    if (::poll(fds.data(), fds.size(), timeout_ms) <= 0)
        return;
    if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = ::read(wake_fd_.get(), &count, sizeof count);
        if (on_wake_)
            on_wake_();
    }
    if (monitor_ && (fds[1].revents & POLLIN))
        receive_hotplug();
    for (std::size_t i = first_node; i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        const auto it = nodes_.find(names[i - first_node]);
        // A hot-plug event above may have replaced or removed the node.
        if (it == nodes_.end() || it->second.fd.get() != fds[i].fd)
            continue;
        // A node that hung up is still read first: the kernel may hold its last events.
        const bool keep = it->second.read(fds[i].fd);
        if (!keep || (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            nodes_.erase(it);
    }
}

void device_watch::run(std::stop_token stop) {
    while (!stop.stop_requested())
        poll_once(1000);
}

} // namespace platform
