#include "platform/linux/hidraw_bus.h"
#include "platform/linux/udev_rule.h"

#include "platform/linux/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libusb.h>
#include <linux/hidraw.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

// ---- USB strings ------------------------------------------------------------------------

// Indexed strings come from the USB device itself: hidraw has no call for them. One libusb
// context serves the program.
class usb_strings {
  public:
    ~usb_strings() {
        if (ctx_)
            libusb_exit(ctx_);
    }

    bool read(int bus, int address, int index, std::span<std::uint8_t> out, std::string& why) {
        std::lock_guard lk(lock_);
        if (!ctx_ && libusb_init(&ctx_) != 0) {
            ctx_ = nullptr;
            why = "libusb cannot be started";
            return false;
        }
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        bool ok = false;
        why = "the USB device is gone";
        for (ssize_t i = 0; i < n; ++i) {
            if (libusb_get_bus_number(list[i]) != bus ||
                libusb_get_device_address(list[i]) != address)
                continue;
            libusb_device_handle* h = nullptr;
            const int rc = libusb_open(list[i], &h);
            if (rc != 0) {
                why = rc == LIBUSB_ERROR_ACCESS
                          ? "no access to /dev/bus/usb (install the udev rule: " +
                                udev_rule_command("--bench-station") + ")"
                          : libusb_strerror(static_cast<libusb_error>(rc));
                break;
            }
            ok = read_string(h, index, out, why);
            libusb_close(h);
            break;
        }
        if (list)
            libusb_free_device_list(list, 1);
        return ok;
    }

  private:
    // Language 0x0409 when the device has it, else its first language.
    static bool read_string(libusb_device_handle* h, int index, std::span<std::uint8_t> out,
                            std::string& why) {
        unsigned char buf[256];
        std::uint16_t lang = 0x0409;
        const int langs = libusb_get_string_descriptor(h, 0, 0, buf, sizeof buf);
        if (langs >= 4 && buf[0] >= 4) {
            bool english = false;
            for (int k = 2; k + 1 < std::min<int>(langs, buf[0]); k += 2)
                english = english || (buf[k] | (buf[k + 1] << 8)) == 0x0409;
            if (!english)
                lang = static_cast<std::uint16_t>(buf[2] | (buf[3] << 8));
        }
        const int got = libusb_get_string_descriptor(h, static_cast<std::uint8_t>(index), lang, buf,
                                                     sizeof buf);
        if (got < 0) {
            why = libusb_strerror(static_cast<libusb_error>(got));
            return false;
        }
        return string_descriptor_text(
            std::span<const std::uint8_t>(buf, static_cast<std::size_t>(got)), out, why);
    }

    std::mutex lock_;
    libusb_context* ctx_ = nullptr;
};

bool string_descriptor_text(std::span<const std::uint8_t> received, std::span<std::uint8_t> out,
                            std::string& why) {
    if (received.size() < 2 || received[1] != LIBUSB_DT_STRING) {
        why = "not a string descriptor";
        return false;
    }
    // An odd length is kept: the maker's strings are raw bytes, not UTF-16 text, and Windows
    // hands them over whatever their length.
    const std::size_t length = received[0];
    if (length < 2) {
        why = "string descriptor with a bad length byte (" + std::to_string(length) + ")";
        return false;
    }
    const std::size_t text = std::min(length, received.size()) - 2;
    std::copy_n(received.begin() + 2, std::min(text, out.size()), out.begin());
    return true;
}

// ---- paths ------------------------------------------------------------------------------

std::string make_hidraw_path(const hidraw_node_facts& n, int collection) {
    char buf[200];
    const bool composite_usb =
        n.bus_type == bus_usb && n.usb_interfaces > 1 && n.interface_number >= 0;
    char mi[16] = "";
    if (composite_usb)
        std::snprintf(mi, sizeof mi, "&mi_%02x", n.interface_number & 0xFF);
    std::snprintf(buf, sizeof buf, "%s|vid_%04x&pid_%04x%s&col%02d", n.node.c_str(), n.vendor_id,
                  n.product_id, mi, collection + 1);
    return buf;
}

bool parse_hidraw_path(const std::string& path, hidraw_path& out) {
    const auto bar = path.find('|');
    if (bar == std::string::npos || !path.starts_with("/"))
        return false;
    out = hidraw_path{};
    out.node = path.substr(0, bar);
    unsigned vid = 0, pid = 0;
    if (std::sscanf(path.c_str() + bar + 1, "vid_%4x&pid_%4x", &vid, &pid) != 2)
        return false;
    out.vendor_id = static_cast<std::uint16_t>(vid);
    out.product_id = static_cast<std::uint16_t>(pid);
    if (const auto mi = path.find("&mi_", bar); mi != std::string::npos) {
        unsigned number = 0;
        if (std::sscanf(path.c_str() + mi + 4, "%2x", &number) != 1)
            return false;
        out.interface_number = static_cast<int>(number);
    }
    const auto col = path.rfind("&col");
    if (col == std::string::npos || col < bar)
        return false;
    out.collection = std::atoi(path.c_str() + col + 4) - 1;
    return out.collection >= 0;
}

bool split_hidraw_path(const std::string& path, std::string& node, int& collection) {
    hidraw_path p;
    if (!parse_hidraw_path(path, p) || !p.node.starts_with("/dev/hidraw"))
        return false;
    node = p.node;
    collection = p.collection;
    return true;
}

// ---- reports ----------------------------------------------------------------------------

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

namespace {

// The kernel's limit for one report.
constexpr std::size_t max_report_bytes = 16384;
// Report descriptors are at most 4096 bytes in the kernel; anything longer is not one.
constexpr std::size_t max_descriptor_bytes = 65536;

std::string read_text(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::string s;
    std::getline(f, s, '\0');
    return s;
}

std::vector<std::uint8_t> read_binary(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<std::uint8_t> out(max_descriptor_bytes + 1);
    f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(f.gcount()));
    return out;
}

std::string uevent_value(const std::string& uevent, const std::string& key) {
    const std::string prefix = key + "=";
    std::size_t at = 0;
    while (at < uevent.size()) {
        const auto end = uevent.find('\n', at);
        const std::string line = uevent.substr(at, end == std::string::npos ? end : end - at);
        if (line.starts_with(prefix))
            return line.substr(prefix.size());
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return {};
}

int number_in(const fs::path& file, int base) {
    const std::string text = read_text(file);
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, base);
    return end == text.c_str() ? -1 : static_cast<int>(v);
}

std::string trimmed_line(const fs::path& file) {
    std::string s = read_text(file);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The USB interface and device above a HID device, for devices on USB only.
void read_usb_ancestors(const fs::path& hid_device, hidraw_node_facts& out) {
    std::error_code ec;
    for (fs::path p = hid_device.parent_path(); p.has_relative_path(); p = p.parent_path()) {
        if (out.interface_number < 0 && fs::exists(p / "bInterfaceNumber", ec))
            out.interface_number = number_in(p / "bInterfaceNumber", 16);
        if (fs::exists(p / "busnum", ec)) {
            out.usb_bus = number_in(p / "busnum", 10);
            out.usb_address = number_in(p / "devnum", 10);
            out.usb_interfaces = number_in(p / "bNumInterfaces", 10);
            if (const std::string product = trimmed_line(p / "product"); !product.empty())
                out.product = product;
            return;
        }
    }
}

// ---- the device -------------------------------------------------------------------------

// The writer of one open device. The kernel may block a write for seconds: it runs on this
// thread, and the caller waits 8 ms for it. The thread and what it writes to outlive the
// device when a write is stuck, so closing a device never waits on the kernel.
struct writer_state {
    std::mutex lock;
    std::condition_variable changed;
    std::shared_ptr<unique_fd> fd;
    std::optional<std::vector<std::uint8_t>> job;
    bool busy = false; // a job is being written
    bool stop = false;
    int result = 0; // bytes written, or -errno
};

void writer_loop(std::shared_ptr<writer_state> s) {
    std::unique_lock lk(s->lock);
    for (;;) {
        s->changed.wait(lk, [&] { return s->job || s->stop; });
        if (!s->job)
            return;
        const std::vector<std::uint8_t> frame = std::move(*s->job);
        s->job.reset();
        lk.unlock();
        ssize_t n;
        do
            n = ::write(s->fd->get(), frame.data(), frame.size());
        while (n < 0 && errno == EINTR);
        const int result = n < 0 ? -errno : static_cast<int>(n);
        lk.lock();
        s->result = result;
        s->busy = false;
        s->changed.notify_all();
    }
}

} // namespace

class stuck_writes {
  public:
    // Whether an earlier write to the node has not come back yet.
    bool stuck(const std::string& node) {
        std::lock_guard guard(lock_);
        const auto found = writers_.find(node);
        if (found == writers_.end())
            return false;
        const std::shared_ptr<writer_state> writer = found->second.lock();
        if (writer) {
            std::lock_guard writing(writer->lock);
            if (writer->busy)
                return true;
        }
        writers_.erase(found);
        return false;
    }
    void note(const std::string& node, const std::shared_ptr<writer_state>& writer) {
        std::lock_guard guard(lock_);
        writers_[node] = writer;
    }

  private:
    std::mutex lock_;
    std::map<std::string, std::weak_ptr<writer_state>> writers_;
};

namespace {

hid::io_result failed_with(int err) {
    if (err == ENODEV || err == EPIPE || err == ESHUTDOWN || err == ECONNRESET)
        return {0, hid::outcome::not_connected, "the device is gone"};
    return {0, hid::outcome::failed, std::strerror(err)};
}

class hidraw_device final : public hid::device {
  public:
    hidraw_device(int fd, hid::interface_info info, hidraw_node node, bool writes,
                  std::chrono::milliseconds write_wait)
        : fd_(std::make_shared<unique_fd>(fd)), node_(std::move(node)), info_(std::move(info)),
          write_wait_(write_wait),
          read_buffer_(std::clamp<std::size_t>(static_cast<std::size_t>(info_.input_length), 64,
                                               max_report_bytes)) {
        if (!writes)
            return;
        // The kernel still holds an earlier write to this node: no second writer waits on it.
        if (node_.stuck && node_.stuck->stuck(node_.path)) {
            refused_ = true;
            return;
        }
        writer_ = std::make_shared<writer_state>();
        writer_->fd = fd_;
        std::thread(writer_loop, writer_).detach();
    }
    ~hidraw_device() override {
        if (!writer_)
            return;
        std::lock_guard lk(writer_->lock);
        writer_->stop = true;
        writer_->changed.notify_all();
    }

    const hid::interface_info& info() const override { return info_; }

    hid::io_result write_report(std::span<const std::uint8_t> data) override {
        if (refused_)
            return {0, hid::outcome::failed,
                    "the device has not taken an earlier report: it takes no more for now"};
        if (!writer_)
            return {0, hid::outcome::failed, "opened without write access"};
        // hidraw takes byte 0 as the report ID; unnumbered devices take it as 0 and drop it.
        std::vector<std::uint8_t> frame(data.begin(), data.end());
        frame.resize(
            std::max<std::size_t>(frame.size(), static_cast<std::size_t>(info_.output_length)));
        std::unique_lock lk(writer_->lock);
        if (writer_->busy)
            return {0, hid::outcome::incomplete, "the previous write is still pending"};
        writer_->job = std::move(frame);
        writer_->busy = true;
        writer_->changed.notify_all();
        if (!writer_->changed.wait_for(lk, write_wait_, [&] { return !writer_->busy; })) {
            // The registry takes the writer's lock itself: never while this one is held.
            lk.unlock();
            if (node_.stuck)
                node_.stuck->note(node_.path, writer_);
            return {0, hid::outcome::incomplete, "the device did not take the report in time"};
        }
        if (writer_->result < 0)
            return failed_with(-writer_->result);
        return {writer_->result, hid::outcome::completed, {}};
    }

    void discard_input() override {
        for (int n = 0; n < 256; ++n) {
            pollfd p{fd_->get(), POLLIN, 0};
            if (::poll(&p, 1, 0) != 1 || (p.revents & POLLIN) == 0 ||
                ::read(fd_->get(), read_buffer_.data(), read_buffer_.size()) <= 0)
                return;
        }
    }
    hid::io_result read_report(std::span<std::uint8_t> buffer) override {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(hid::read_wait_ms);
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {0, hid::outcome::incomplete, {}};
            pollfd p{fd_->get(), POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                return {0, hid::outcome::incomplete, {}};
            if (ready < 0 || (p.revents & POLLIN) == 0)
                return {0, hid::outcome::not_connected, "the device is gone"};
            const ssize_t n = ::read(fd_->get(), read_buffer_.data(), read_buffer_.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n < 0)
                return failed_with(errno);
            if (n == 0)
                return {0, hid::outcome::not_connected, "the device is gone"};
            const auto raw =
                std::span<const std::uint8_t>(read_buffer_.data(), static_cast<std::size_t>(n));
            const std::uint8_t id = report_id_of(raw, node_.numbered);
            if (std::find(node_.report_ids.begin(), node_.report_ids.end(), id) ==
                node_.report_ids.end())
                continue; // another collection's report
            const std::vector<std::uint8_t> report = framed_report(raw, node_.numbered);
            const std::size_t take = std::min(report.size(), buffer.size());
            std::copy_n(report.begin(), take, buffer.begin());
            return {static_cast<int>(take), hid::outcome::completed, {}};
        }
    }

    hid::io_result get_feature(std::span<std::uint8_t> buffer) override {
        const int n = ::ioctl(fd_->get(), HIDIOCGFEATURE(buffer.size()), buffer.data());
        return n < 0 ? failed_with(errno) : hid::io_result{n, hid::outcome::completed};
    }
    hid::io_result set_feature(std::span<const std::uint8_t> data) override {
        const int n = ::ioctl(fd_->get(), HIDIOCSFEATURE(data.size()), data.data());
        return n < 0 ? failed_with(errno) : hid::io_result{n, hid::outcome::completed};
    }
    // Not supported off USB: there is no string descriptor to ask for.
    hid::io_result indexed_string(int index, std::span<std::uint8_t> buffer) override {
        if (node_.usb_bus < 0 || !node_.strings)
            return {0, hid::outcome::failed, "not a USB device: it has no string descriptors"};
        if (index <= 0 || index > 255)
            return {0, hid::outcome::failed, "no string " + std::to_string(index)};
        std::string why;
        if (!node_.strings->read(node_.usb_bus, node_.usb_address, index, buffer, why))
            return {0, hid::outcome::failed, why};
        return {static_cast<int>(buffer.size()), hid::outcome::completed};
    }
    std::string product_string() override { return node_.product; }

  private:
    std::shared_ptr<unique_fd> fd_;
    hidraw_node node_;
    hid::interface_info info_;
    std::chrono::milliseconds write_wait_;
    std::vector<std::uint8_t> read_buffer_;
    std::shared_ptr<writer_state> writer_;
    bool refused_ = false; // an earlier write to the node is still stuck
};

hid::interface_info info_of(const hidraw_node_facts& n, int c) {
    const hid::collection_caps& caps = n.caps.collections[static_cast<std::size_t>(c)];
    hid::interface_info i;
    i.path = make_hidraw_path(n, c);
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

hid::opened open_failure(const std::string& node, int err) {
    const std::string text = node + ": " + std::strerror(err);
    if (err == EACCES || err == EPERM)
        return {hid::outcome::no_access,
                text + " (install the udev rule: " + udev_rule_command() + ")"};
    if (err == ENOENT || err == ENODEV || err == ENXIO)
        return {hid::outcome::not_connected, text};
    return {hid::outcome::failed, text};
}

} // namespace

std::shared_ptr<stuck_writes> make_stuck_writes() {
    return std::make_shared<stuck_writes>();
}

std::unique_ptr<hid::device> make_hidraw_device(int fd, hid::interface_info info, hidraw_node node,
                                                bool writes, std::chrono::milliseconds write_wait) {
    return std::make_unique<hidraw_device>(fd, std::move(info), std::move(node), writes,
                                           write_wait);
}

// ---- the bus ----------------------------------------------------------------------------

hidraw_bus::hidraw_bus(std::string sysfs, std::string devfs)
    : sysfs_(std::move(sysfs)), devfs_(std::move(devfs)), usb_(std::make_shared<usb_strings>()),
      stuck_(make_stuck_writes()) {}

hidraw_bus::~hidraw_bus() = default;

bool hidraw_bus::read_node(const std::string& name, hidraw_node_facts& out,
                           std::string& problem) const {
    std::error_code ec;
    const fs::path hid_device =
        fs::canonical(fs::path(sysfs_) / "class/hidraw" / name / "device", ec);
    if (ec)
        return false;
    out = hidraw_node_facts{};
    out.node = devfs_ + "/" + name;
    out.caps = hid::parse_report_descriptor(read_binary(hid_device / "report_descriptor"));
    if (!out.caps.ok) {
        problem = out.node + ": report descriptor refused (" + out.caps.error + ")";
        return false;
    }
    // HID_ID=0003:00001D57:0000FA60
    const std::string uevent = read_text(hid_device / "uevent");
    unsigned bus = 0, vid = 0, pid = 0;
    if (std::sscanf(uevent_value(uevent, "HID_ID").c_str(), "%x:%x:%x", &bus, &vid, &pid) == 3) {
        out.bus_type = bus;
        out.vendor_id = static_cast<std::uint16_t>(vid);
        out.product_id = static_cast<std::uint16_t>(pid);
    }
    out.product = uevent_value(uevent, "HID_NAME");
    if (out.bus_type == bus_usb)
        read_usb_ancestors(hid_device, out);
    return true;
}

std::vector<std::string> hidraw_bus::node_names(std::string* error) const {
    const fs::path folder = fs::path(sysfs_) / "class/hidraw";
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Without the folder the kernel has no hidraw node yet: no device, not a failure.
    if (ec && ec != std::errc::no_such_file_or_directory && error)
        *error = folder.string() + ": " + ec.message();
    std::sort(names.begin(), names.end());
    return names;
}

hid::enumeration hidraw_bus::enumerate() {
    listing listed = list();
    return {std::move(listed.interfaces), std::move(listed.error)};
}

hidraw_bus::listing hidraw_bus::list() const {
    listing result;
    for (const std::string& name : node_names(&result.error)) {
        hidraw_node_facts n;
        std::string problem;
        if (read_node(name, n, problem)) {
            for (std::size_t c = 0; c < n.caps.collections.size(); ++c)
                result.interfaces.push_back(info_of(n, static_cast<int>(c)));
        } else if (!problem.empty()) {
            result.problems.push_back(problem);
        }
    }
    return result;
}

hidraw_bus::access_report hidraw_bus::check_access() const {
    access_report r;
    for (const std::string& name : node_names()) {
        hidraw_node_facts n;
        std::string problem;
        if (!read_node(name, n, problem))
            continue;
        ++r.nodes;
        unique_fd fd(::open(n.node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!fd) {
            r.problems.push_back(open_failure(n.node, errno).error);
            continue;
        }
        ++r.readable;
        if (n.usb_bus < 0)
            continue;
        char usbfs[64];
        std::snprintf(usbfs, sizeof usbfs, "/bus/usb/%03d/%03d", n.usb_bus, n.usb_address);
        if (::access((devfs_ + usbfs).c_str(), R_OK | W_OK) != 0 && errno == EACCES)
            r.problems.push_back(devfs_ + usbfs + " (USB strings of " + n.node +
                                 "): no access (install the udev rule with --bench-station)");
    }
    return r;
}

hid::opened hidraw_bus::open(const std::string& path, hid::access mode) {
    hidraw_path p;
    if (!parse_hidraw_path(path, p) || !p.node.starts_with(devfs_ + "/"))
        return {hid::outcome::failed, path + ": not a HID interface path"};
    hidraw_node_facts facts;
    std::string problem;
    const std::string name = p.node.substr(devfs_.size() + 1);
    if (!read_node(name, facts, problem))
        return {hid::outcome::not_connected, path + ": the device is gone"};
    if (make_hidraw_path(facts, p.collection) != path ||
        p.collection >= static_cast<int>(facts.caps.collections.size()))
        return {hid::outcome::not_connected,
                path + ": the node now belongs to another device; refused"};
    // Feature reports need no read or write access of their own, but hidraw needs an open
    // descriptor: read and write where allowed, else read only.
    int fd = ::open(p.node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM) && mode == hid::access::none)
        fd = ::open(p.node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return open_failure(p.node, errno);
    const hid::collection_caps& caps =
        facts.caps.collections[static_cast<std::size_t>(p.collection)];
    hidraw_node about{facts.caps.numbered, caps.all_ids, facts.usb_bus, facts.usb_address,
                      facts.product,       usb_,         p.node,        stuck_};
    return make_hidraw_device(fd, info_of(facts, p.collection), std::move(about),
                              mode == hid::access::read_write);
}

} // namespace platform
