/*
 * Opens the kernel's evdev nodes, turns their events into raw packets and hands these to a sink.
 * The source's start() opens the nodes udev lists, then leaves a thread running the device watch,
 * whose callbacks read devices and follow hotplug; announcements and events share one packet
 * vector. A device is announced when it is opened and again when it goes. The sink has to be set
 * before the first node is opened, and the thread has to end before the state it uses is freed.
 * Separately, read_input_node() reads a single node on the caller's thread for a set time.
 */
#include "platform/linux/evdev_source.h"
#include "platform/linux/udev_rule.h"

#include "platform/clock.h"
#include "platform/linux/device_watch.h"
#include "platform/linux/evdev_read.h"
#include "platform/linux/input_caps.h"
#include "platform/linux/udev_walk.h"
#include "platform/recording/evdev_frame.h"
#include "platform/system.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <map>
#include <memory>
#include <poll.h>

namespace platform {

namespace {

// Other nodes of the input subsystem, such as /dev/input/mice, fail this prefix test in
// open_node().
constexpr const char* event_node_prefix = "/dev/input/event";
// A device that keeps losing events is named at most this often on standard error.
constexpr auto loss_log_interval = std::chrono::seconds(10);

// The sizes of the sets in input_caps bound the loops. libevdev answers 0 for a type, code or
// property the device lacks, so codes need no check of their type first.
input_caps caps_of(const libevdev* dev) {
    input_caps c;
    for (unsigned t = 0; t < c.types.size(); ++t)
        c.types[t] = libevdev_has_event_type(dev, t);
    for (unsigned k = 0; k < c.keys.size(); ++k)
        c.keys[k] = libevdev_has_event_code(dev, EV_KEY, k);
    for (unsigned r = 0; r < c.rel.size(); ++r)
        c.rel[r] = libevdev_has_event_code(dev, EV_REL, r);
    for (unsigned a = 0; a < c.abs.size(); ++a)
        c.abs[a] = libevdev_has_event_code(dev, EV_ABS, a);
    for (unsigned p = 0; p < c.props.size(); ++p)
        c.props[p] = libevdev_has_property(dev, p);
    return c;
}

// libevdev_free() leaves the descriptor open, which is why the descriptor needs an owner of its
// own.
struct libevdev_deleter {
    void operator()(libevdev* d) const { libevdev_free(d); }
};

// One open node: libevdev over its descriptor (which the watch owns), its framer, and what
// its losses were last reported as.
struct open_device {
    std::string node, name;
    // The framer is built with the same number.
    std::uint64_t id = 0;
    std::unique_ptr<libevdev, libevdev_deleter> dev;
    evdev_framer framer;
    // The framer's dropped count at the last message; what it has grown by since is still to be
    // told.
    int logged_losses = 0;
    std::chrono::steady_clock::time_point last_log{};
};

} // namespace

struct evdev_source::impl {
    device_watch watch{"input"};
    // Keyed by node path. The devices are held by pointer because the watch's callbacks keep their
    // addresses.
    std::map<std::string, std::unique_ptr<open_device>> devices;
    std::uint64_t next_id = 1;
    bool started = false; // devices opened from here on were plugged in while the program ran
    sink deliver;
    std::vector<raw_packet> packets;
    // Guards `problems` alone; mutable so that the const problems() can take it.
    mutable std::mutex problems_lock;
    std::vector<std::string> problems;

    void note(std::string text) {
        std::lock_guard lk(problems_lock);
        problems.push_back(std::move(text));
    }

    // A node already watched is passed over, so one that turns up both in the enumeration and as
    // an "add" event is opened once.
    void open_node(const char* node) {
        if (!node || std::strncmp(node, event_node_prefix, std::strlen(event_node_prefix)) != 0 ||
            watch.watches(node))
            return;
        unique_fd fd(::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            // Kept at once, since building the message can change errno.
            const int err = errno;
            note(std::string(node) + ": " + std::strerror(err) +
                 (err == EACCES
                      ? " (install the udev rule: " + udev_rule_command("--bench-station") +
                            " for keyboards too, or add the user to the 'input' "
                            "group; then plug the device in again)"
                      : std::string()));
            return;
        }
        libevdev* raw = nullptr;
        if (libevdev_new_from_fd(fd.get(), &raw) < 0)
            return; // not an evdev node after all, or gone already
        // The name is read before the pointer is handed over. From here an early return frees
        // libevdev through `d` and closes the descriptor through `fd`.
        auto d = std::make_unique<open_device>(
            open_device{node, libevdev_get_name(raw) ? libevdev_get_name(raw) : "", next_id,
                        std::unique_ptr<libevdev, libevdev_deleter>(raw), evdev_framer(next_id)});
        if (!is_tested_device(caps_of(raw)))
            return;
        // Time stamps on the same clock as ms_clock.
        libevdev_set_clock_id(raw, CLOCK_MONOTONIC);
        // Counted up only for a device that is taken: if the first node is turned away, the next
        // one accepted still gets 1.
        ++next_id;
        // Stays valid after the move into the map, which moves the owning pointer and not the
        // device.
        open_device* dev = d.get();
        devices[node] = std::move(d);
        watch.add(node, std::move(fd), [this, dev](int) { return read_device(*dev); });
        announce(*dev, false);
    }

    // The unit records name the device under test by what it says of itself.
    void announce(const open_device& d, bool gone) {
        // libevdev answers these questions from what it read when the device was opened, so they
        // still work once the device is unplugged.
        input_device about;
        about.device = d.id;
        about.bus = static_cast<std::uint16_t>(libevdev_get_id_bustype(d.dev.get()));
        about.vendor = static_cast<std::uint16_t>(libevdev_get_id_vendor(d.dev.get()));
        about.product = static_cast<std::uint16_t>(libevdev_get_id_product(d.dev.get()));
        about.name = d.name;
        // The kernel takes a USB device's serial string as its unique id.
        const char* uniq = libevdev_get_uniq(d.dev.get());
        about.serial = uniq ? uniq : "";
        const char* phys = libevdev_get_phys(d.dev.get());
        about.phys = phys ? phys : "";
        const device_kinds kinds = kinds_of(caps_of(d.dev.get()));
        about.pointer = kinds.pointer;
        about.keys = kinds.keys;
        about.plugged_in = started;
        about.gone = gone;
        packets.push_back({ms_clock(), std::move(about)});
        if (deliver)
            deliver(packets);
    }

    // The watch lets go first, as its callback points at the device erased below. When
    // read_device() has already found the device gone, the map no longer holds it and no second
    // notice is sent.
    void forget(const std::string& node) {
        watch.remove(node);
        if (const auto d = devices.find(node); d != devices.end())
            announce(*d->second, true);
        devices.erase(node);
    }

    // libinput's way: say which device lost events, and not more often than a person can read.
    void log_losses(open_device& d) {
        // Losses inside the interval are held back, not forgotten: after a message at 3 drops, 2
        // more four seconds later stay silent, and a sixth at twelve seconds makes the next
        // message say 3.
        const int lost = d.framer.dropped_count() - d.logged_losses;
        const auto now = std::chrono::steady_clock::now();
        if (lost == 0 || now - d.last_log < loss_log_interval)
            return;
        std::fprintf(stderr,
                     "testap: %s (%s): the kernel dropped events %d time(s); the report rate and "
                     "counts of this device are suspect (the program or the machine is too "
                     "slow)\n",
                     d.node.c_str(), d.name.c_str(), lost);
        d.logged_losses = d.framer.dropped_count();
        d.last_log = now;
    }

    // False when the device is gone: the watch closes it.
    bool read_device(open_device& d) {
        const next_event_fn next = [&d](unsigned flags, input_event& ev) {
            return libevdev_next_event(d.dev.get(), flags, &ev);
        };
        drain_result r;
        // Packets are handed over after each pass, so a device's last events reach the sink before
        // the notice that it is gone.
        do {
            r = drain_events(next, d.framer, packets);
            if (!packets.empty())
                deliver(packets);
        } while (r == drain_result::more);
        log_losses(d);
        if (r == drain_result::gone) {
            // Copied because erasing the entry destroys `d` and its own string with it; `d` must
            // not be touched after that.
            const std::string node = d.node;
            announce(d, true);
            devices.erase(node); // the watch closes the descriptor after this returns
            return false;
        }
        return true;
    }

    void on_hotplug(const std::string& action, udev_device* d) {
        // Input devices without a node of their own have no path here and are skipped; actions
        // other than "add" and "remove" are ignored too.
        const char* node = udev_device_get_devnode(d);
        if (!node)
            return;
        if (action == "add")
            open_node(node);
        else if (action == "remove")
            forget(node);
    }

    void enumerate() {
        if (!watch.context())
            return;
        for_each_udev_device(watch.context(), "input",
                             [&](udev_device* d) { open_node(udev_device_get_devnode(d)); });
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
    if (!s.watch.context()) {
        s.note("libudev cannot be used: no input device can be found");
        return false;
    }
    // Set before enumerate(), which already announces the devices it opens.
    s.deliver = std::move(deliver);
    s.watch.on_hotplug(
        [&s](const std::string& action, udev_device* d) { s.on_hotplug(action, d); });
    s.enumerate();
    // Set after the enumeration, so devices present at the start are not marked as plugged in, and
    // before the thread exists, so it needs no lock.
    s.started = true;
    // Said only when nothing more exact, such as a refused open, has been noted.
    if (s.devices.empty() && problems().empty())
        s.note("no mouse or keyboard was found under /dev/input");
    // Started even when no device was found, so that one plugged in later can still be picked up.
    reader_ = std::jthread([&s](std::stop_token stop) {
        name_this_thread("evdev");
        s.watch.run(stop);
    });
    return !s.devices.empty();
}

// Does nothing when no thread is running, so the destructor can call it after an explicit stop.
void evdev_source::stop() {
    if (!reader_.joinable())
        return;
    reader_.request_stop();
    // Follows the stop request, so that a woken watch finds it already made.
    impl_->watch.wake();
    reader_.join();
}

// Blocks the caller until `seconds` have passed (true) or the node fails (false, with `error`
// set). It takes any evdev node without asking what kind of device it is, and numbers it 1.
bool read_input_node(const std::string& node, double seconds, const input_source::sink& deliver,
                     const std::function<void(double seconds_read)>& progress, std::string& error) {
    unique_fd fd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        error = node + ": " + std::strerror(err) +
                (err == EACCES ? " (install the udev rule: " + udev_rule_command() +
                                     ", or add the user to the 'input' group)"
                               : std::string());
        return false;
    }
    libevdev* raw = nullptr;
    if (libevdev_new_from_fd(fd.get(), &raw) < 0) {
        error = node + " is no input device";
        return false;
    }
    // Declared after `fd`, so libevdev is freed before the descriptor closes.
    const std::unique_ptr<libevdev, libevdev_deleter> dev(raw);
    libevdev_set_clock_id(raw, CLOCK_MONOTONIC);
    evdev_framer framer(1);
    std::vector<raw_packet> packets;
    const next_event_fn next = [raw](unsigned flags, input_event& ev) {
        return libevdev_next_event(raw, flags, &ev);
    };
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto next_progress = start + std::chrono::seconds(1);
    for (;;) {
        const double read_s = std::chrono::duration<double>(clock::now() - start).count();
        if (read_s >= seconds)
            break;
        if (clock::now() >= next_progress) {
            progress(read_s);
            // Stepped from the schedule and not from the present time, so late calls do not add up
            // to a drift.
            next_progress += std::chrono::seconds(1);
        }
        // The 100 ms limit lets a silent device still reach the time and progress checks above. A
        // hangup also ends the wait, though only POLLIN is asked for, so an unplugged device gets
        // as far as the drain.
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const drain_result r = drain_events(next, framer, packets);
        if (!packets.empty())
            deliver(packets);
        if (r == drain_result::gone) {
            error = node + ": the device went away";
            return false;
        }
    }
    return true;
}

} // namespace platform
