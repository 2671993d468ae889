// The device monitor of the Linux backend: one udev monitor on a subsystem, the open nodes of
// that subsystem, and a wake that other threads use. A reader thread is a loop around
// poll_once(), which tests call directly.
#pragma once

#include "platform/linux/unique_fd.h"

#include <functional>
#include <map>
#include <stop_token>
#include <string>

struct udev;
struct udev_monitor;
struct udev_device;

namespace platform {

class device_watch {
  public:
    // Called when a node can be read (or hung up); false closes the node.
    using reader = std::function<bool(int fd)>;
    // Called for each udev event of the subsystem: "add", "remove", "change"...
    using hotplug = std::function<void(const std::string& action, udev_device* device)>;

    // `subsystem` empty: no udev monitor (tests, or a machine without udev).
    explicit device_watch(const std::string& subsystem);
    ~device_watch();
    device_watch(const device_watch&) = delete;
    device_watch& operator=(const device_watch&) = delete;

    void on_hotplug(hotplug h) { hotplug_ = std::move(h); }
    void on_wake(std::function<void()> w) { on_wake_ = std::move(w); }

    // The reader thread only (or before it starts).
    void add(const std::string& node, unique_fd fd, reader read);
    void remove(const std::string& node);
    bool watches(const std::string& node) const { return nodes_.contains(node); }
    std::size_t size() const { return nodes_.size(); }
    udev* context() const { return udev_; }

    // Waits up to `timeout_ms` for a node, the monitor or the wake, and handles what is ready.
    void poll_once(int timeout_ms);
    // Polls until a stop is requested; stop with request_stop() and then wake().
    void run(std::stop_token stop);
    // Any thread: ends the current wait.
    void wake();

  private:
    void receive_hotplug();

    struct node {
        unique_fd fd;
        reader read;
    };
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    unique_fd wake_fd_;
    std::map<std::string, node> nodes_;
    hotplug hotplug_;
    std::function<void()> on_wake_;
};

} // namespace platform
