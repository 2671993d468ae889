// The device monitor's poll pass, on socket pairs standing for device nodes.
#include "platform/linux/device_watch.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::device_watch;
using platform::unique_fd;

// The first two tests hand one end of a socket pair to a device_watch and keep the other, so a
// written byte stands for a device report and a closed end for an unplugged device. A call to
// poll_once then runs the reader stored with a ready node, and the reader's return value decides
// whether the node stays watched. The last test adds no node and checks only the wake path.
struct node_pair {
    unique_fd device, program;
    node_pair() {
        int fds[2];
        // Non-blocking ends matter because reading_into reads until EAGAIN; a blocking read would
        // hang there.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds), 0);
        device.reset(fds[0]);
        program.reset(fds[1]);
    }
    void send(char c) { ASSERT_EQ(::write(device.get(), &c, 1), 1); }
};

// Reads what the node has; false (close it) when it says "gone".
device_watch::reader reading_into(std::string& got) {
    return [&got](int fd) {
        char buf[16];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            // A read of 0 means the other end is closed, so the result is false; EAGAIN means
            // drained for now, so the node is kept.
            return n < 0 && (errno == EAGAIN || errno == EINTR);
        }
    };
}

TEST(device_watch, reads_ready_nodes_and_closes_the_ones_that_went_away) {
    device_watch watch("");
    node_pair mouse, keyboard;
    std::string from_mouse, from_keyboard;
    watch.add("mouse", std::move(mouse.program), reading_into(from_mouse));
    watch.add("keyboard", std::move(keyboard.program), reading_into(from_keyboard));

    mouse.send('m');
    keyboard.send('k');
    watch.poll_once(100);
    EXPECT_EQ(from_mouse, "m");
    EXPECT_EQ(from_keyboard, "k");

    // The keyboard is unplugged with a report still queued: the report is read, then the node
    // is closed; the mouse goes on.
    keyboard.send('x');
    keyboard.device.reset();
    mouse.send('n');
    watch.poll_once(100);
    EXPECT_EQ(from_keyboard, "kx");
    EXPECT_EQ(from_mouse, "mn");
    EXPECT_FALSE(watch.watches("keyboard"));
    EXPECT_TRUE(watch.watches("mouse"));
    EXPECT_EQ(watch.size(), 1u);
}

TEST(device_watch, a_reader_that_gives_up_closes_only_its_node) {
    device_watch watch("");
    node_pair a, b;
    int reads = 0;
    // The comma expression counts the call, then returns false without reading the byte.
    watch.add("a", std::move(a.program), [&](int) { return ++reads, false; });
    std::string from_b;
    watch.add("b", std::move(b.program), reading_into(from_b));
    a.send('1');
    b.send('2');
    watch.poll_once(100);
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(watch.watches("a"));
    EXPECT_EQ(from_b, "2");
}

TEST(device_watch, a_wake_from_another_thread_ends_the_wait) {
    device_watch watch("");
    int woken = 0;
    watch.on_wake([&] { ++woken; });
    std::thread other([&] { watch.wake(); });
    // Joining first means the wake comes before the wait, so it must be remembered: a lost one
    // would cost the full 5000 ms and break the 4 second limit.
    other.join();
    const auto start = std::chrono::steady_clock::now();
    watch.poll_once(5000);
    EXPECT_EQ(woken, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

} // namespace
