#include "platform/linux/evdev_source.h"

#include "platform/clock.h"
#include "platform/linux/evdev_frame.h"
#include "platform/linux/udev_walk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <linux/input.h>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

template <std::size_t N> bool test_bit(const unsigned long (&bits)[N], unsigned bit) {
    constexpr unsigned per = sizeof(unsigned long) * 8;
    return bit / per < N && (bits[bit / per] >> (bit % per)) & 1UL;
}

// A device the tests care about: a mouse (relative X/Y and a left button) or a keyboard
// (letter keys and a space bar).
bool is_mouse_or_keyboard(int fd) {
    unsigned long rel[(REL_MAX + 64) / 64] = {};
    unsigned long key[(KEY_MAX + 64) / 64] = {};
    ioctl(fd, EVIOCGBIT(EV_REL, sizeof rel), rel);
    ioctl(fd, EVIOCGBIT(EV_KEY, sizeof key), key);
    const bool mouse = test_bit(rel, REL_X) && test_bit(rel, REL_Y) && test_bit(key, BTN_LEFT);
    const bool keyboard = test_bit(key, KEY_A) && test_bit(key, KEY_SPACE);
    return mouse || keyboard;
}

std::bitset<768> keys_down(int fd) {
    unsigned long bits[(KEY_MAX + 64) / 64] = {};
    std::bitset<768> down;
    if (ioctl(fd, EVIOCGKEY(sizeof bits), bits) < 0)
        return down;
    for (unsigned k = 0; k < down.size(); ++k)
        down[k] = test_bit(bits, k);
    return down;
}

} // namespace

struct evdev_source::impl {
    struct device {
        int fd;
        std::string node;
        evdev_framer framer;
    };

    udev* ctx = udev_new();
    udev_monitor* monitor = nullptr;
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::map<std::string, device> devices;
    std::uint64_t next_id = 1;
    mutable std::mutex problems_lock;
    std::vector<std::string> problems;

    ~impl() {
        for (auto& [node, d] : devices)
            close(d.fd);
        if (monitor)
            udev_monitor_unref(monitor);
        if (ctx)
            udev_unref(ctx);
        if (wake_fd >= 0)
            close(wake_fd);
    }

    void note(std::string text) {
        std::lock_guard lk(problems_lock);
        problems.push_back(std::move(text));
    }

    void open_node(const char* node) {
        if (!node || devices.contains(node))
            return;
        const int fd = ::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            note(std::string(node) + ": " + std::strerror(err) +
                 (err == EACCES ? " (install the project's udev rule, or add the user to the "
                                  "'input' group, then plug the device in again)"
                                : ""));
            return;
        }
        if (!is_mouse_or_keyboard(fd)) {
            close(fd);
            return;
        }
        // Time stamps on the same clock as ms_clock.
        int clock_id = CLOCK_MONOTONIC;
        ioctl(fd, EVIOCSCLOCKID, &clock_id);
        devices.emplace(node, device{fd, node, evdev_framer(next_id++)});
    }

    void enumerate() {
        for_each_udev_device(ctx, "input", [&](udev_device* d) {
            const char* node = udev_device_get_devnode(d);
            if (node && std::strncmp(node, "/dev/input/event", 16) == 0)
                open_node(node);
        });
    }

    void on_monitor_event() {
        udev_device* d = udev_monitor_receive_device(monitor);
        if (!d)
            return;
        const char* action = udev_device_get_action(d);
        const char* node = udev_device_get_devnode(d);
        if (action && node && std::strncmp(node, "/dev/input/event", 16) == 0) {
            if (std::strcmp(action, "add") == 0)
                open_node(node);
            else if (std::strcmp(action, "remove") == 0)
                drop(node);
        }
        udev_device_unref(d);
    }

    void drop(const std::string& node) {
        const auto it = devices.find(node);
        if (it == devices.end())
            return;
        close(it->second.fd);
        devices.erase(it);
    }

    // Reads what the device has; false when it is gone.
    bool read_device(device& d, const sink& deliver) {
        input_event events[64];
        std::vector<raw_packet> packets;
        for (;;) {
            const ssize_t n = ::read(d.fd, events, sizeof events);
            if (n < 0)
                return errno == EAGAIN || errno == EINTR;
            if (n == 0)
                return false;
            for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof(input_event)); ++i) {
                const input_event& ev = events[i];
                const timespec ts{ev.input_event_sec,
                                  static_cast<long>(ev.input_event_usec) * 1000};
                const std::uint32_t ms = ms_of(ts);
                d.framer.feed({ms, ev.type, ev.code, ev.value}, packets);
                if (d.framer.awaiting_resync())
                    d.framer.resync(keys_down(d.fd), packets, ms);
            }
            for (raw_packet& p : packets)
                deliver(std::move(p));
            packets.clear();
        }
    }
};

evdev_source::evdev_source() : impl_(std::make_unique<impl>()) {}

evdev_source::~evdev_source() {
    stop();
}

std::vector<std::string> evdev_source::problems() const {
    std::lock_guard lk(impl_->problems_lock);
    return impl_->problems;
}

bool evdev_source::start(sink deliver) {
    impl& s = *impl_;
    if (!s.ctx) {
        s.note("libudev cannot be used: no input device can be found");
        return false;
    }
    s.monitor = udev_monitor_new_from_netlink(s.ctx, "udev");
    if (s.monitor) {
        udev_monitor_filter_add_match_subsystem_devtype(s.monitor, "input", nullptr);
        udev_monitor_enable_receiving(s.monitor);
    }
    s.enumerate();
    if (s.devices.empty() && s.problems.empty())
        s.note("no mouse or keyboard was found under /dev/input");
    const bool any = !s.devices.empty();
    reader_ = std::jthread([this, deliver = std::move(deliver)](std::stop_token stop) {
        impl& s = *impl_;
        while (!stop.stop_requested()) {
            std::vector<pollfd> fds;
            std::vector<std::string> nodes;
            fds.push_back({s.wake_fd, POLLIN, 0});
            if (s.monitor)
                fds.push_back({udev_monitor_get_fd(s.monitor), POLLIN, 0});
            const std::size_t first_device = fds.size();
            for (const auto& [node, d] : s.devices) {
                fds.push_back({d.fd, POLLIN, 0});
                nodes.push_back(node);
            }
            if (poll(fds.data(), fds.size(), 500) <= 0)
                continue;
            if (s.monitor && (fds[1].revents & POLLIN))
                s.on_monitor_event();
            for (std::size_t i = first_device; i < fds.size(); ++i) {
                const auto it = s.devices.find(nodes[i - first_device]);
                if (it == s.devices.end() || fds[i].revents == 0)
                    continue;
                if ((fds[i].revents & (POLLHUP | POLLERR)) || !s.read_device(it->second, deliver))
                    s.drop(it->first);
            }
        }
    });
    return any;
}

void evdev_source::stop() {
    if (!reader_.joinable())
        return;
    reader_.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(impl_->wake_fd, &one, sizeof one);
    reader_.join();
}

} // namespace platform
