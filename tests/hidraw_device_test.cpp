// The hidraw layer: devices over socket pairs (which keep report boundaries, as hidraw does),
// and the bus over a sysfs tree made here for each topology.
#include "platform/linux/hidraw_bus.h"
#include "platform/linux/hidraw_listener.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A connected pair that stands in for a hidraw node. The tests close the device end to play an
// unplugged device. The program end goes to the device object made over it, so a test closes that
// end itself just where there is no such object.
struct socket_ends {
    int device = -1, program = -1;
    socket_ends() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        device = fds[0];
        program = fds[1];
    }
    void send(const bytes& report) const {
        // A failed ASSERT returns from this helper and not from the test that called it, so the
        // test goes on and is marked as failed.
        ASSERT_EQ(::send(device, report.data(), report.size(), 0),
                  static_cast<ssize_t>(report.size()));
    }
};

// Lengths count the report ID byte, so an input length of 9 means 8 bytes of data. An output
// length of 0 describes an interface that takes no output reports.
hid::interface_info interface(int input_length = 9, int output_length = 0) {
    hid::interface_info i;
    i.path = "/dev/hidraw9|vid_1d57&pid_fa60&mi_01&col01";
    i.input_length = input_length;
    i.output_length = output_length;
    return i;
}

TEST(hidraw_device, reads_one_report_at_a_time_and_keep_only_their_collections) {
    socket_ends numbered;
    // This collection owns report ID 5 alone. The node delivers the reports of all its
    // collections, so the device object has to drop the others itself.
    auto dev = platform::make_hidraw_device(numbered.program, interface(),
                                            {true, {5}, -1, -1, "Mouse", {}, "", {}}, false);
    bytes buf(9, 0xEE);
    numbered.send({7, 1, 2});
    numbered.send({5, 0x12, 0x34});
    // A single call passes over report 7 and returns report 5, so the caller does not see an empty
    // result in between. The count of 3 includes the ID byte.
    auto r = dev->read_report(buf);
    EXPECT_EQ(r.kind, hid::outcome::completed) << "report 7 is passed over, 5 is read";
    EXPECT_EQ(r.bytes, 3);
    EXPECT_EQ(bytes(buf.begin(), buf.begin() + 3), (bytes{5, 0x12, 0x34}));

    socket_ends unnumbered;
    auto plain = platform::make_hidraw_device(unnumbered.program, interface(),
                                              {false, {0}, -1, -1, "Mouse", {}, "", {}}, false);
    unnumbered.send({0xAA, 0xBB});
    r = plain->read_report(buf);
    EXPECT_EQ(r.kind, hid::outcome::completed);
    // A node without report IDs delivers bare data, so a 0 is put in front and the data starts at
    // byte 1 in both kinds: AA BB is returned as 00 AA BB.
    EXPECT_EQ(bytes(buf.begin(), buf.begin() + 3), (bytes{0, 0xAA, 0xBB}));
    EXPECT_EQ(plain->read_report(buf).kind, hid::outcome::incomplete) << "nothing to read";
    close(unnumbered.device);
    // With the other end closed, the read meets the end of the stream. That must be told apart
    // from the quiet node of the read before, or a caller would wait for a device that is gone.
    EXPECT_EQ(plain->read_report(buf).kind, hid::outcome::not_connected);
    // This node has no USB device behind it, so a string request must fail with a reason and not
    // just return nothing.
    const hid::io_result no_string = plain->indexed_string(1, buf);
    EXPECT_FALSE(no_string.ok());
    EXPECT_NE(no_string.error.find("not a USB device"), std::string::npos) << no_string.error;
    // The node is a socket here, not a hidraw node: the feature call says why it failed.
    const hid::io_result no_feature = plain->get_feature(buf);
    EXPECT_FALSE(no_feature.ok());
    EXPECT_FALSE(no_feature.error.empty());
    close(numbered.device);
}

TEST(hidraw_device, the_read_buffer_takes_the_longest_input_report) {
    socket_ends s;
    auto dev = platform::make_hidraw_device(s.program, interface(7489),
                                            {true, {1}, -1, -1, "", {}, "", {}}, false);
    bytes report(7489, 0x33);
    report[0] = 1;
    s.send(report);
    // Larger than the report, so the count of 7489 below must come from the report and not from
    // the buffer. A sequenced-packet socket drops what does not fit in a read, so a shorter
    // internal buffer would show up as a smaller count.
    bytes buf(8000);
    const auto r = dev->read_report(buf);
    EXPECT_EQ(r.kind, hid::outcome::completed);
    EXPECT_EQ(r.bytes, 7489);
    close(s.device);
}

// Reports already waiting (answers to an earlier request that came late) are dropped before a
// request, without waiting for more; what comes after is read.
TEST(hidraw_device, waiting_reports_are_dropped_and_later_ones_read) {
    socket_ends s;
    auto dev = platform::make_hidraw_device(s.program, interface(),
                                            {false, {0}, -1, -1, "Set", {}, "", {}}, false);
    s.send({0x01, 0x02, 0x99});
    s.send({0x01, 0x03, 0x98});
    const auto start = std::chrono::steady_clock::now();
    dev->discard_input();
    // Emptying the queue must end as soon as nothing is waiting. A wait here would be added to
    // each request that begins with it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15ms) << "it waited for more";
    bytes buf(9, 0);
    EXPECT_EQ(dev->read_report(buf).kind, hid::outcome::incomplete) << "a stale report stayed";
    s.send({0x01, 0x04, 0x07});
    ASSERT_EQ(dev->read_report(buf).kind, hid::outcome::completed);
    // The node has no report IDs, so a 0 comes first and the report's second byte stands at index
    // 2. The two stale reports would show 0x02 or 0x03 here.
    EXPECT_EQ(buf[2], 0x04);
    close(s.device);
}

TEST(hidraw_device, writes_are_padded_and_a_stuck_one_never_holds_the_caller) {
    // Writing to a socket whose other end is closed raises SIGPIPE, which would end the test
    // program. The stuck write below ends in just that way.
    std::signal(SIGPIPE, SIG_IGN);
    socket_ends s;
    // A generous wait for the healthy write: the test must not depend on how soon a loaded
    // machine runs the writer.
    auto dev = platform::make_hidraw_device(s.program, interface(9, 8),
                                            {false, {0}, -1, -1, "", {}, "", {}}, true, 2000ms);
    const auto r = dev->write_report(bytes{0x01, 0x9A});
    EXPECT_EQ(r.kind, hid::outcome::completed);
    // Two bytes were given and eight are reported, because the report is filled with zeros up to
    // the output length.
    EXPECT_EQ(r.bytes, 8);
    bytes sent(16, 0xEE);
    // The buffer has room for 16 bytes and the socket keeps message boundaries, so 8 means one
    // report of exactly that length.
    ASSERT_EQ(recv(s.device, sent.data(), sent.size(), 0), 8);
    EXPECT_EQ(bytes(sent.begin(), sent.begin() + 8), (bytes{0x01, 0x9A, 0, 0, 0, 0, 0, 0}));

    // The device stops taking reports: fill what the socket buffers.
    fcntl(s.program, F_SETFL, O_NONBLOCK);
    const bytes block(8, 0);
    while (::send(s.program, block.data(), block.size(), MSG_DONTWAIT) > 0) {
    }
    // Back to blocking, so that the next write hangs as it would on a stuck device. The flag
    // belongs to the open file, which the copies made with dup share, so it must be cleared before
    // they are used.
    fcntl(s.program, F_SETFL, 0);
    // The registry is what the two device objects below have in common, by way of the node.
    // Through it the second one learns of a write that the first one left pending.
    const auto registry = platform::make_stuck_writes();
    const platform::hidraw_node node{false, {0}, -1, -1, "", {}, "/dev/hidraw9", registry};
    // Made over a copy of the descriptor, so closing this device leaves the socket open for the
    // others. The wait of 20 ms keeps the expected timeouts short.
    auto stuck = platform::make_hidraw_device(dup(s.program), interface(9, 8), node, true, 20ms);
    EXPECT_EQ(stuck->write_report(block).kind, hid::outcome::incomplete);
    EXPECT_EQ(stuck->write_report(block).kind, hid::outcome::incomplete)
        << "while the first is still pending";
    // The next command opens the node again: no second writer waits on it, its write fails
    // at once (a wait of 2 s would end incomplete).
    auto again = platform::make_hidraw_device(dup(s.program), interface(9, 8), node, true, 2000ms);
    const hid::io_result refused = again->write_report(block);
    // The kind tells the two situations apart: incomplete means that this write was tried and
    // timed out, failed that it was refused because an earlier one still holds the node.
    EXPECT_EQ(refused.kind, hid::outcome::failed) << refused.error;
    EXPECT_NE(refused.error.find("earlier report"), std::string::npos) << refused.error;
    again.reset();
    // Closing never waits for the stuck write: both devices close while the other end of the
    // socket, the only thing that can end that write, is still open.
    stuck.reset();
    dev.reset();
    close(s.device); // the stuck write fails and its writer ends
}

TEST(hidraw_device, a_write_to_a_vanished_device_is_not_connected) {
    // Set here as well, since each test may be run on its own and this write goes to a closed
    // socket.
    std::signal(SIGPIPE, SIG_IGN);
    socket_ends s;
    close(s.device);
    auto dev = platform::make_hidraw_device(s.program, interface(9, 4),
                                            {false, {0}, -1, -1, "", {}, "", {}}, true, 2000ms);
    // The broken pipe must be reported as a device that is gone and not as a plain failure.
    EXPECT_EQ(dev->write_report(bytes{0, 1}).kind, hid::outcome::not_connected);
}

// The listener reads what a node has, sorts each report to its collection by ID, keeps reading
// after "nothing now" and lets go only of a node that is gone.
TEST(hidraw_listener, sorts_reports_to_their_collections_and_keeps_a_quiet_node) {
    socket_ends s;
    // The listener must get "nothing now" back from a quiet node at once. With a blocking
    // descriptor the first read below would hang.
    fcntl(s.program, F_SETFL, O_NONBLOCK);
    platform::listened_node node;
    node.numbered = true;
    node.device = 42;
    hid::interface_info tilt, battery;
    tilt.path = "/dev/hidraw5|vid_1d57&pid_fa60&mi_01&col01";
    tilt.input_ids = {1};
    battery.path = "/dev/hidraw5|vid_1d57&pid_fa60&mi_01&col02";
    battery.input_ids = {5};
    // Two collections share one node, and the first byte of a report decides which of them it
    // belongs to.
    node.collections = {tilt, battery};
    // The reports are read into this buffer, so it needs its size beforehand. 64 bytes is well
    // above the 5 of the longest report sent here.
    node.buffer.resize(64);

    std::vector<raw_packet> out;
    EXPECT_TRUE(platform::read_listened_reports(s.program, node, out)) << "quiet, not gone";
    EXPECT_TRUE(out.empty());
    s.send({1, 0x12, 0, 3, 0xFF});
    s.send({9, 1, 2}); // no listened collection
    s.send({5, 0xCE, 90});
    EXPECT_TRUE(platform::read_listened_reports(s.program, node, out));
    // Three reports were waiting and one call takes them all. The one with ID 9 belongs to neither
    // collection and is dropped without ending the loop.
    ASSERT_EQ(out.size(), 2u);
    const auto& first = std::get<hid_packet>(out[0].data);
    // The packet carries the path of the collection and not of the bare node, and the report keeps
    // its ID byte in front.
    EXPECT_EQ(first.device_name, tilt.path);
    EXPECT_EQ(first.report, (bytes{1, 0x12, 0, 3, 0xFF}));
    EXPECT_EQ(std::get<hid_packet>(out[1].data).device_name, battery.path);
    close(s.device);
    EXPECT_FALSE(platform::read_listened_reports(s.program, node, out)) << "gone";
    // No device object took over this end, so the test closes it.
    close(s.program);
}

TEST(usb_strings, a_descriptor_must_have_a_sound_length_byte) {
    struct descriptor_case {
        bytes received;
        bool read;
        bytes text;
    };
    // The first byte counts the whole descriptor, its two header bytes included: 6 means 4 bytes
    // of text. A claim of 10 with 4 bytes received gives the 2 that came, and 0 or 1 is less than
    // the header and is refused.
    const descriptor_case cases[] = {
        {{6, 3, 'G', 0, '4', 0}, true, {'G', 0, '4', 0}},
        {{10, 3, 'G', 0}, true, {'G', 0}}, // longer than what came: what came
        {{0, 3, 'G', 0}, false, {}},
        {{1, 3, 'G', 0}, false, {}},
        {{5, 3, 'G', 0, '4'}, true, {'G', 0, '4'}}, // raw bytes, as the maker's strings are
        {{7, 3, 0x47, 0x34, 5, 7, 0}, true, {0x47, 0x34, 5, 7, 0}},
        {{4, 2, 'G', 0}, false, {}}, // not a string
        {{2}, false, {}},
    };
    for (const auto& c : cases) {
        // One buffer size for all cases, larger than the longest text of 5 bytes, so none of them
        // is cut short by it.
        bytes out(8, 0xEE);
        std::string why;
        EXPECT_EQ(platform::string_descriptor_text(c.received, out, why), c.read);
        if (c.read)
            EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<long>(c.text.size())), c.text);
        else
            EXPECT_FALSE(why.empty());
    }
}

// ---- the bus over a sysfs tree ----------------------------------------------------------

const bytes mouse_descriptor = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05,
                                0x09, 0x19, 0x01, 0x29, 0x03, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02,
                                0x75, 0x05, 0x95, 0x01, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09,
                                0x31, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};
const bytes vendor_descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                                 0x75, 0x08, 0x95, 0x08, 0xB1, 0x02, 0xC0};

// Builds the parts of sysfs that the bus reads, below a temporary folder that goes with the
// object. A test makes the USB device first, then its interface and then the HID device under it,
// because the place in the tree tells which USB device a node belongs to.
class fake_sysfs {
  public:
    fake_sysfs() {
        // An array and not a string literal, because mkdtemp writes the folder's final name over
        // the X characters.
        char name[] = "/tmp/testap-sysfs-XXXXXX";
        root_ = mkdtemp(name);
        fs::create_directories(root_ / "sys/class/hidraw");
        fs::create_directories(root_ / "dev");
    }
    ~fake_sysfs() { fs::remove_all(root_); }
    std::string sys() const { return (root_ / "sys").string(); }
    std::string dev() const { return (root_ / "dev").string(); }

    // A USB device and one of its interfaces, below which HID devices sit.
    void usb(const std::string& device_dir, int interfaces, const std::string& product) {
        const fs::path d = root_ / "sys/devices" / device_dir;
        fs::create_directories(d);
        write(d / "busnum", "1\n");
        write(d / "devnum", "4\n");
        // The kernel pads this number with a space, so the code that reads it has to skip the
        // space.
        write(d / "bNumInterfaces", " " + std::to_string(interfaces) + "\n");
        write(d / "product", product + "\n");
    }
    void usb_interface(const std::string& dir, int number) {
        fs::create_directories(root_ / "sys/devices" / dir);
        char text[8];
        // Two hex digits, as in sysfs: interface 10 is written as 0a.
        std::snprintf(text, sizeof text, "%02x\n", number);
        write(root_ / "sys/devices" / dir / "bInterfaceNumber", text);
    }
    // A HID device with its hidraw node.
    void hidraw(const std::string& node, const std::string& hid_dir, const std::string& hid_id,
                const std::string& name, const bytes& descriptor) {
        const fs::path d = root_ / "sys/devices" / hid_dir;
        fs::create_directories(d / "hidraw" / node);
        // HID_ID holds the bus, the vendor and the product in hex. In these tests bus 0003 is USB,
        // 0005 is Bluetooth and 0018 is I2C.
        write(d / "uevent", "DRIVER=hid-generic\nHID_ID=" + hid_id + "\nHID_NAME=" + name + "\n");
        // Written by length and in binary, since a descriptor may contain zero bytes and would
        // otherwise be cut at the first one.
        std::ofstream(d / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor.data()),
                   static_cast<std::streamsize>(descriptor.size()));
        // Two steps up from hidraw/<node> is the HID device's own folder, so a reader gets from
        // the node to its uevent and descriptor through this link.
        fs::create_directory_symlink("../..", d / "hidraw" / node / "device");
        const fs::path link = root_ / "sys/class/hidraw" / node;
        // Lets a second device take over a node number, as creating the link would fail while the
        // old one is there. This removes the link and not the folder it points to.
        fs::remove(link);
        fs::create_directory_symlink(fs::relative(d / "hidraw" / node, link.parent_path()), link);
        // An empty plain file stands in for the device node, enough for the bus to open.
        write(root_ / "dev" / node, "");
    }

  private:
    // The temporary stream is closed at the end of the statement, so the file is complete when
    // this returns.
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    fs::path root_;
};

std::vector<std::string> paths_of(const platform::hidraw_bus& bus) {
    std::vector<std::string> out;
    for (const auto& i : bus.list().interfaces)
        out.push_back(i.path);
    return out;
}

TEST(hidraw_bus, paths_and_names_follow_the_bus_of_each_device) {
    fake_sysfs t;
    const std::string usb1 = "pci0000:00/usb1/1-1";
    // Two interfaces, so the paths of this device carry mi_00 and mi_01. The mouse below with a
    // single interface gets no mi part.
    t.usb(usb1, 2, "Wired Gaming Mouse");
    t.usb_interface(usb1 + "/1-1:1.0", 0);
    t.usb_interface(usb1 + "/1-1:1.1", 1);
    t.hidraw("hidraw0", usb1 + "/1-1:1.0/0003:1D57:FA60.0001", "0003:00001D57:0000FA60",
             "Maker Mouse", mouse_descriptor);
    t.hidraw("hidraw1", usb1 + "/1-1:1.1/0003:1D57:FA60.0002", "0003:00001D57:0000FA60",
             "Maker Mouse", vendor_descriptor);
    const std::string usb2 = "pci0000:00/usb1/1-2";
    t.usb(usb2, 1, "Office Mouse");
    t.usb_interface(usb2 + "/1-2:1.0", 0);
    t.hidraw("hidraw2", usb2 + "/1-2:1.0/0003:046D:C05A.0003", "0003:0000046D:0000C05A",
             "Logitech M90", mouse_descriptor);
    // A Bluetooth mouse below the USB adapter, and an I2C touchpad.
    const std::string bt = "pci0000:00/usb1/1-3";
    // The adapter has two interfaces and a USB identity of its own, so a search up the tree that
    // ignored the HID bus number would give the mouse an mi part and the adapter's name.
    t.usb(bt, 2, "Bluetooth Adapter");
    t.usb_interface(bt + "/1-3:1.0", 0);
    t.hidraw("hidraw3", bt + "/1-3:1.0/bluetooth/hci0/hci0:256/0005:046D:B00D.0004",
             "0005:0000046D:0000B00D", "BT Mouse", mouse_descriptor);
    t.hidraw("hidraw4", "platform/i2c/i2c-ELAN0001:00/0018:04F3:3050.0005",
             "0018:000004F3:00003050", "ELAN Touchpad", mouse_descriptor);

    platform::hidraw_bus bus(t.sys(), t.dev());
    const std::string d = t.dev();
    EXPECT_EQ(paths_of(bus), (std::vector<std::string>{
                                 d + "/hidraw0|vid_1d57&pid_fa60&mi_00&col01",
                                 d + "/hidraw1|vid_1d57&pid_fa60&mi_01&col01",
                                 d + "/hidraw2|vid_046d&pid_c05a&col01",
                                 d + "/hidraw3|vid_046d&pid_b00d&col01",
                                 d + "/hidraw4|vid_04f3&pid_3050&col01",
                             }));
    // For a USB device the product text of the device wins over its HID name, so hidraw2 is
    // "Office Mouse". The Bluetooth and I2C devices have the HID name alone.
    const std::pair<const char*, const char*> names[] = {{"hidraw0", "Wired Gaming Mouse"},
                                                         {"hidraw2", "Office Mouse"},
                                                         {"hidraw3", "BT Mouse"},
                                                         {"hidraw4", "ELAN Touchpad"}};
    for (const auto& [node, product] : names) {
        platform::hidraw_node_facts facts;
        std::string problem;
        ASSERT_TRUE(bus.read_node(node, facts, problem)) << node;
        EXPECT_EQ(facts.product, product) << node;
    }
    platform::hidraw_node_facts bt_facts;
    std::string problem;
    ASSERT_TRUE(bus.read_node("hidraw3", bt_facts, problem));
    // The adapter above the mouse does have a bus number, 1, and an interface number, 0. Taking
    // them over would send requests meant for the mouse to the adapter.
    EXPECT_EQ(bt_facts.usb_bus, -1) << "the adapter's USB identity is not the mouse's";
    EXPECT_EQ(bt_facts.interface_number, -1);

    // Opened without read or write access, which must be enough to ask for names.
    auto bt_mouse = bus.open(d + "/hidraw3|vid_046d&pid_b00d&col01", hid::access::none);
    ASSERT_TRUE(bt_mouse) << bt_mouse.error;
    bytes buf(16);
    EXPECT_FALSE(bt_mouse->indexed_string(120, buf)) << "no string requests off USB";
    EXPECT_EQ(bt_mouse->product_string(), "BT Mouse");
}

TEST(hidraw_bus, a_path_opens_only_the_device_it_named) {
    fake_sysfs t;
    t.hidraw("hidraw0", "virtual/misc/uhid/0003:1D57:FA60.0001", "0003:00001D57:0000FA60",
             "Maker Mouse", mouse_descriptor);
    platform::hidraw_bus bus(t.sys(), t.dev());
    const std::string path = bus.list().interfaces.at(0).path;
    EXPECT_TRUE(bus.open(path, hid::access::none));

    // The mouse goes, and another device takes the node number.
    t.hidraw("hidraw0", "virtual/misc/uhid/0003:046D:C05A.0002", "0003:0000046D:0000C05A",
             "Other Mouse", mouse_descriptor);
    const auto refused = bus.open(path, hid::access::read_write);
    EXPECT_FALSE(refused);
    // The device that the path names is gone, so this counts as not connected, just like a node
    // that does not exist. The error text tells the two apart.
    EXPECT_EQ(refused.kind, hid::outcome::not_connected);
    EXPECT_NE(refused.error.find("another device"), std::string::npos) << refused.error;

    const auto gone = bus.open(t.dev() + "/hidraw7|vid_1d57&pid_fa60&col01", hid::access::none);
    EXPECT_EQ(gone.kind, hid::outcome::not_connected);
    EXPECT_FALSE(bus.open("/dev/hidraw0", hid::access::none)) << "not a path of this bus";
}

// Listing keeps nothing between calls: two threads may list at once, with refused nodes among
// the good ones (what ThreadSanitizer watches).
// No hidraw folder is no device; a folder that cannot be read is a failure, said as one.
TEST(hidraw_bus, an_enumeration_tells_no_device_from_a_failure) {
    fake_sysfs t;
    platform::hidraw_bus bus(t.sys(), t.dev());
    // The folder exists and is empty, which is a successful listing without devices.
    EXPECT_TRUE(bus.enumerate().ok());
    fs::remove_all(fs::path(t.sys()) / "class/hidraw");
    const hid::enumeration none = bus.enumerate();
    EXPECT_TRUE(none.ok()) << none.error;
    EXPECT_TRUE(none.interfaces.empty());
    // A plain file in place of the folder makes reading it fail even for root, whom permission
    // bits would not stop.
    std::ofstream(fs::path(t.sys()) / "class/hidraw") << "not a folder";
    const hid::enumeration broken = bus.enumerate();
    EXPECT_FALSE(broken.ok());
    // The message must name the folder, so that a user can find what could not be read.
    EXPECT_NE(broken.error.find("class/hidraw"), std::string::npos) << broken.error;
}

TEST(hidraw_bus, two_threads_list_at_once) {
    fake_sysfs t;
    for (int n = 0; n < 6; ++n)
        t.hidraw("hidraw" + std::to_string(n),
                 "virtual/misc/uhid/0003:1D57:FA60.000" + std::to_string(n),
                 "0003:00001D57:0000FA60", "Mouse",
                 n % 2 ? bytes{0xA1, 0x01} : mouse_descriptor); // odd ones never close
    // Both threads use this one object, so anything that listing stored in it would be shared
    // between them.
    platform::hidraw_bus bus(t.sys(), t.dev());
    auto lister = [&] {
        for (int i = 0; i < 50; ++i) {
            const auto l = bus.list();
            // Nodes 0, 2 and 4 have a sound descriptor and give one interface each. Nodes 1, 3 and
            // 5 are reported as problems and must not spoil the rest of the listing.
            EXPECT_EQ(l.interfaces.size(), 3u);
            EXPECT_EQ(l.problems.size(), 3u);
        }
    };
    std::thread a(lister), b(lister);
    // Both threads must end before the bus and the folder tree, which they use by reference, are
    // destroyed.
    a.join();
    b.join();
}

TEST(hidraw_paths, carry_node_identity_interface_and_collection) {
    platform::hidraw_path p;
    ASSERT_TRUE(platform::parse_hidraw_path("/dev/hidraw3|vid_1d57&pid_fa60&mi_0a&col02", p));
    EXPECT_EQ(p.node, "/dev/hidraw3");
    EXPECT_EQ(p.vendor_id, 0x1D57);
    EXPECT_EQ(p.interface_number, 10) << "hex, as Windows writes it";
    // Collections are numbered from 1 in the path and from 0 in the program, so col02 is index 1.
    EXPECT_EQ(p.collection, 1);
    ASSERT_TRUE(platform::parse_hidraw_path("/dev/hidraw3|vid_1d57&pid_fa60&col01", p));
    // The same object is parsed into again, so the 10 from the first path must be replaced and not
    // left standing when a path has no mi part.
    EXPECT_EQ(p.interface_number, -1);
    std::string node;
    int collection = -1;
    // Both parts are needed: this path has a collection but no hidraw node, and the next one has a
    // node but no collection.
    EXPECT_FALSE(platform::split_hidraw_path("/tmp/x|col01", node, collection));
    EXPECT_FALSE(platform::split_hidraw_path("/dev/hidraw3", node, collection));
}

} // namespace
