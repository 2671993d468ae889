#include "platform/linux/hidraw_bus.h"

#include "hid/report_descriptor.h"
#include "platform/linux/udev_walk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <libudev.h>
#include <libusb.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

struct node_facts {
    std::string node;
    std::uint16_t vendor_id = 0, product_id = 0;
    int interface_number = -1;
    int usb_bus = -1, usb_address = -1;
    std::string product;
    hid::descriptor_caps caps;
};

std::string sysattr(udev_device* d, const char* name) {
    const char* v = d ? udev_device_get_sysattr_value(d, name) : nullptr;
    return v ? v : "";
}

std::vector<std::uint8_t> read_binary(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string make_path(const node_facts& n, int collection) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s|vid_%04x&pid_%04x&mi_%02d&col%02d", n.node.c_str(),
                  n.vendor_id, n.product_id, std::max(n.interface_number, 0), collection + 1);
    return buf;
}

// Reads what the system knows of one hidraw node without opening it: the descriptor is in
// sysfs for everyone to read.
bool read_node(udev_device* hidraw, node_facts& out, std::string& problem) {
    const char* node = udev_device_get_devnode(hidraw);
    udev_device* hid_dev = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (!node || !hid_dev)
        return false;
    out.node = node;
    const std::string syspath = udev_device_get_syspath(hid_dev);
    out.caps = hid::parse_report_descriptor(read_binary(syspath + "/report_descriptor"));
    if (!out.caps.ok) {
        problem = out.node + ": report descriptor refused (" + out.caps.error + ")";
        return false;
    }
    // HID_ID=0003:00001D57:0000FA60
    unsigned bus = 0, vid = 0, pid = 0;
    const char* id = udev_device_get_property_value(hid_dev, "HID_ID");
    if (id && std::sscanf(id, "%x:%x:%x", &bus, &vid, &pid) == 3) {
        out.vendor_id = static_cast<std::uint16_t>(vid);
        out.product_id = static_cast<std::uint16_t>(pid);
    }
    const char* name = udev_device_get_property_value(hid_dev, "HID_NAME");
    out.product = name ? name : "";
    udev_device* intf =
        udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_interface");
    if (intf)
        out.interface_number = std::stoi("0" + sysattr(intf, "bInterfaceNumber"), nullptr, 16);
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    if (usb) {
        out.usb_bus = std::atoi(sysattr(usb, "busnum").c_str());
        out.usb_address = std::atoi(sysattr(usb, "devnum").c_str());
        if (const std::string p = sysattr(usb, "product"); !p.empty())
            out.product = p;
    }
    return true;
}

bool find_node(const std::string& node, node_facts& out) {
    udev* ctx = udev_new();
    if (!ctx)
        return false;
    bool found = false;
    const std::string sys_name = node.substr(node.rfind('/') + 1);
    if (udev_device* d = udev_device_new_from_subsystem_sysname(ctx, "hidraw", sys_name.c_str())) {
        std::string ignored;
        found = read_node(d, out, ignored);
        udev_device_unref(d);
    }
    udev_unref(ctx);
    return found;
}

// Raw bytes of a USB string descriptor, without its 2-byte header. hidraw has no call for
// strings by index, so they come from the USB device itself (a device-recipient request that
// claims no interface).
bool usb_string(int bus, int address, int index, std::span<std::uint8_t> out) {
    if (bus < 0 || index <= 0 || index > 255)
        return false;
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0)
        return false;
    bool ok = false;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    for (ssize_t i = 0; i < n && !ok; ++i) {
        if (libusb_get_bus_number(list[i]) != bus || libusb_get_device_address(list[i]) != address)
            continue;
        libusb_device_handle* h = nullptr;
        if (libusb_open(list[i], &h) != 0)
            break;
        unsigned char buf[256];
        std::uint16_t lang = 0x0409;
        const int langs = libusb_get_string_descriptor(h, 0, 0, buf, sizeof buf);
        if (langs >= 4) {
            bool english = false;
            for (int k = 2; k + 1 < langs; k += 2)
                english = english || (buf[k] | (buf[k + 1] << 8)) == 0x0409;
            if (!english)
                lang = static_cast<std::uint16_t>(buf[2] | (buf[3] << 8));
        }
        const int got = libusb_get_string_descriptor(h, static_cast<std::uint8_t>(index), lang, buf,
                                                     sizeof buf);
        if (got >= 2 && buf[1] == LIBUSB_DT_STRING) {
            const std::size_t len =
                std::min<std::size_t>(std::min<int>(got, buf[0]) - 2, out.size());
            std::copy_n(buf + 2, len, out.begin());
            ok = true;
        }
        libusb_close(h);
    }
    if (list)
        libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    return ok;
}

class hidraw_device final : public hid::device {
  public:
    hidraw_device(int fd, hid::interface_info info, hidraw_node node)
        : fd_(std::make_shared<int>(fd)), node_(std::move(node)), info_(std::move(info)) {}
    ~hidraw_device() override {
        // A write still in the kernel owns the descriptor until it returns.
        if (pending_write_.valid())
            pending_write_.wait();
        ::close(*fd_);
    }

    const hid::interface_info& info() const override { return info_; }

    hid::io_result write_report(std::span<const std::uint8_t> data) override {
        if (pending_write_.valid() &&
            pending_write_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return {0, hid::outcome::incomplete};
        // hidraw takes byte 0 as the report ID; unnumbered devices take it as 0 and drop it.
        std::vector<std::uint8_t> frame(data.begin(), data.end());
        frame.resize(
            std::max<std::size_t>(frame.size(), static_cast<std::size_t>(info_.output_length)));
        // The kernel may block a write for seconds: it runs off this thread, and the caller
        // waits 8 ms for it.
        auto fd = fd_;
        pending_write_ = std::async(std::launch::async, [fd, frame = std::move(frame)] {
            const ssize_t n = ::write(*fd, frame.data(), frame.size());
            return n < 0 ? -errno : static_cast<int>(n);
        });
        if (pending_write_.wait_for(std::chrono::milliseconds(hid::write_wait_ms)) !=
            std::future_status::ready)
            return {0, hid::outcome::incomplete};
        const int r = pending_write_.get();
        if (r == -ENODEV || r == -EPIPE || r == -ESHUTDOWN)
            return {0, hid::outcome::not_connected};
        return r < 0 ? hid::io_result{0, hid::outcome::failed}
                     : hid::io_result{r, hid::outcome::completed};
    }

    hid::io_result read_report(std::span<std::uint8_t> buffer) override {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(hid::read_wait_ms);
        std::uint8_t raw[4096];
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {0, hid::outcome::incomplete};
            pollfd p{*fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready == 0)
                return {0, hid::outcome::incomplete};
            if (ready < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                return {0, hid::outcome::not_connected};
            const ssize_t n = ::read(*fd_, raw, sizeof raw);
            if (n < 0)
                return {0, errno == ENODEV ? hid::outcome::not_connected : hid::outcome::failed};
            // Without numbered reports there is no ID byte: the convention puts a 0 there.
            std::size_t offset = node_.numbered ? 0 : 1;
            const std::uint8_t id = node_.numbered && n > 0 ? raw[0] : 0;
            if (std::find(node_.report_ids.begin(), node_.report_ids.end(), id) ==
                node_.report_ids.end())
                continue; // another collection's report
            if (buffer.empty())
                return {0, hid::outcome::completed};
            buffer[0] = id;
            const std::size_t take =
                std::min<std::size_t>(static_cast<std::size_t>(n), buffer.size() - offset);
            std::copy_n(raw, take, buffer.begin() + static_cast<std::ptrdiff_t>(offset));
            return {static_cast<int>(take + offset), hid::outcome::completed};
        }
    }

    bool get_feature(std::span<std::uint8_t> buffer) override {
        return ::ioctl(*fd_, HIDIOCGFEATURE(buffer.size()), buffer.data()) >= 0;
    }
    bool set_feature(std::span<const std::uint8_t> data) override {
        return ::ioctl(*fd_, HIDIOCSFEATURE(data.size()), data.data()) >= 0;
    }
    bool indexed_string(int index, std::span<std::uint8_t> buffer) override {
        return usb_string(node_.usb_bus, node_.usb_address, index, buffer);
    }
    std::string product_string() override { return node_.product; }

  private:
    std::shared_ptr<int> fd_;
    hidraw_node node_;
    hid::interface_info info_;
    std::future<int> pending_write_;
};

hid::interface_info info_of(const node_facts& n, int c) {
    const hid::collection_caps& caps = n.caps.collections[static_cast<std::size_t>(c)];
    hid::interface_info i;
    i.path = make_path(n, c);
    i.usage_page = caps.usage_page;
    i.usage = caps.usage;
    i.input_length = caps.input_length;
    i.output_length = caps.output_length;
    i.feature_length = caps.feature_length;
    i.vendor_id = n.vendor_id;
    i.product_id = n.product_id;
    i.input_ids = caps.input_ids;
    i.numbered = n.caps.numbered;
    return i;
}

} // namespace

std::unique_ptr<hid::device> make_hidraw_device(int fd, hid::interface_info info,
                                                hidraw_node node) {
    return std::make_unique<hidraw_device>(fd, std::move(info), std::move(node));
}

std::uint8_t report_id_of(std::span<const std::uint8_t> raw, bool numbered) {
    return numbered && !raw.empty() ? raw[0] : 0;
}

std::vector<std::uint8_t> framed_report(std::span<const std::uint8_t> raw, bool numbered) {
    std::vector<std::uint8_t> out;
    out.reserve(raw.size() + 1);
    if (!numbered)
        out.push_back(0);
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

bool split_hidraw_path(const std::string& path, std::string& node, int& collection) {
    const auto bar = path.find('|');
    const auto col = path.rfind("&col");
    if (bar == std::string::npos || col == std::string::npos || !path.starts_with("/dev/hidraw"))
        return false;
    node = path.substr(0, bar);
    collection = std::atoi(path.c_str() + col + 4) - 1;
    return collection >= 0;
}

std::vector<hid::interface_info> hidraw_bus::enumerate() {
    problems_.clear();
    std::vector<hid::interface_info> out;
    udev* ctx = udev_new();
    if (!ctx) {
        problems_.push_back("libudev cannot be used: no HID interface can be listed");
        return out;
    }
    for_each_udev_device(ctx, "hidraw", [&](udev_device* d) {
        node_facts n;
        std::string problem;
        if (read_node(d, n, problem)) {
            for (std::size_t c = 0; c < n.caps.collections.size(); ++c)
                out.push_back(info_of(n, static_cast<int>(c)));
        } else if (!problem.empty()) {
            problems_.push_back(problem);
        }
    });
    udev_unref(ctx);
    return out;
}

std::unique_ptr<hid::device> hidraw_bus::open(const std::string& path, hid::access mode) {
    std::string node;
    int collection = 0;
    node_facts facts;
    if (!split_hidraw_path(path, node, collection) || !find_node(node, facts) ||
        collection >= static_cast<int>(facts.caps.collections.size()))
        return nullptr;
    // Feature reports need no read or write access of their own, but hidraw needs an open
    // descriptor: read and write where allowed, else read only.
    int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && mode == hid::access::none)
        fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    hidraw_node about{facts.caps.numbered,
                      facts.caps.collections[static_cast<std::size_t>(collection)].all_ids,
                      facts.usb_bus, facts.usb_address, facts.product};
    return make_hidraw_device(fd, info_of(facts, collection), std::move(about));
}

} // namespace platform
