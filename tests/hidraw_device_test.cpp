// The hidraw device over pipes: report IDs added and sorted, outcomes of reads and writes.
#include "platform/linux/hidraw_bus.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using bytes = std::vector<std::uint8_t>;

struct pipe_ends {
    int read = -1, write = -1;
    pipe_ends() {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
};

hid::interface_info interface(int output_length = 0) {
    hid::interface_info i;
    i.path = "/dev/hidraw9|vid_1d57&pid_fa60&mi_01&col01";
    i.input_length = 9;
    i.output_length = output_length;
    return i;
}

TEST(hidraw_device, reads_put_the_report_id_first_and_skip_other_collections) {
    pipe_ends numbered;
    auto dev =
        platform::make_hidraw_device(numbered.read, interface(), {true, {5}, -1, -1, "Mouse", {}});
    bytes buf(9, 0xEE);
    const bytes other{7, 1, 2}, mine{5, 0x12, 0x34};
    ASSERT_EQ(write(numbered.write, other.data(), other.size()), 3);
    ASSERT_EQ(write(numbered.write, mine.data(), mine.size()), 3);
    // A pipe joins the two writes; hidraw hands out one report per read, which is what the
    // device code relies on. Here the first read takes both and sorts by the first byte.
    const auto r = dev->read_report(buf);
    EXPECT_EQ(r.kind, hid::outcome::incomplete) << "ID 7 belongs to another collection";

    pipe_ends unnumbered;
    auto plain =
        platform::make_hidraw_device(unnumbered.read, interface(), {false, {0}, -1, -1, "Mouse", {}});
    const bytes report{0xAA, 0xBB};
    ASSERT_EQ(write(unnumbered.write, report.data(), report.size()), 2);
    const auto got = plain->read_report(buf);
    EXPECT_EQ(got.kind, hid::outcome::completed);
    EXPECT_EQ(got.bytes, 3);
    EXPECT_EQ(bytes(buf.begin(), buf.begin() + 3), (bytes{0, 0xAA, 0xBB}));
    EXPECT_EQ(plain->product_string(), "Mouse");

    EXPECT_EQ(plain->read_report(buf).kind, hid::outcome::incomplete) << "nothing to read";
    close(unnumbered.write);
    EXPECT_EQ(plain->read_report(buf).kind, hid::outcome::not_connected);
    close(numbered.write);
}

TEST(hidraw_device, writes_are_padded_and_a_stuck_write_is_incomplete) {
    std::signal(SIGPIPE, SIG_IGN);
    pipe_ends p;
    auto dev = platform::make_hidraw_device(p.write, interface(8), {false, {0}, -1, -1, "", {}});
    const bytes request{0x01, 0x9A};
    const auto r = dev->write_report(request);
    EXPECT_EQ(r.kind, hid::outcome::completed);
    EXPECT_EQ(r.bytes, 8);
    bytes sent(8, 0xEE);
    ASSERT_EQ(read(p.read, sent.data(), sent.size()), 8);
    EXPECT_EQ(sent, (bytes{0x01, 0x9A, 0, 0, 0, 0, 0, 0}));

    // Fill the pipe: the next write blocks in the kernel and is reported incomplete.
    fcntl(p.write, F_SETFL, O_NONBLOCK);
    const bytes block(4096, 0);
    while (write(p.write, block.data(), block.size()) > 0) {
    }
    fcntl(p.write, F_SETFL, 0);
    EXPECT_EQ(dev->write_report(request).kind, hid::outcome::incomplete);
    EXPECT_EQ(dev->write_report(request).kind, hid::outcome::incomplete)
        << "while the first is still pending";
    // Let the pending write finish so that the device can close.
    bytes drain(1 << 20);
    fcntl(p.read, F_SETFL, O_NONBLOCK);
    while (read(p.read, drain.data(), drain.size()) > 0) {
    }
    close(p.read);
    dev.reset();
}

TEST(hidraw_device, a_write_to_a_vanished_device_is_not_connected) {
    std::signal(SIGPIPE, SIG_IGN);
    pipe_ends p;
    close(p.read);
    auto dev = platform::make_hidraw_device(p.write, interface(4), {false, {0}, -1, -1, "", {}});
    EXPECT_EQ(dev->write_report(bytes{0, 1}).kind, hid::outcome::not_connected);
}

TEST(hidraw_paths, carry_node_identity_interface_and_collection) {
    std::string node;
    int collection = -1;
    ASSERT_TRUE(platform::split_hidraw_path("/dev/hidraw3|vid_1d57&pid_fa60&mi_00&col02", node,
                                            collection));
    EXPECT_EQ(node, "/dev/hidraw3");
    EXPECT_EQ(collection, 1);
    EXPECT_FALSE(platform::split_hidraw_path("/tmp/x|col01", node, collection));
    EXPECT_FALSE(platform::split_hidraw_path("/dev/hidraw3", node, collection));
}

} // namespace
