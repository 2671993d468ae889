// The HID device code against simulated devices, with a clock the tests control.
#include "hid/ezb.h"
#include "hid/feature_transaction.h"
#include "hid/gm_rx_lib.h"
#include "hid/gmlib.h"
#include "hid_sim.h"

#include <functional>
#include <gtest/gtest.h>
#include <numeric>

namespace {

using bytes = std::vector<std::uint8_t>;

// ---- feature transaction ----------------------------------------------------------------

class echo_device : public sim::feature_model {
  protected:
    // Bytes 2 to 8 come back as they were sent, so a test can foretell the whole reply. Byte 1 is
    // left to feature_model, which echoes the command and adds the ready flags.
    void answer(const std::uint8_t* request, std::uint8_t* reply) override {
        for (int i = 2; i < 9; ++i)
            reply[i] = request[i];
    }
};

// Ties one echo device to a transaction owner. The owner is built from bus and clock, so both must
// be declared before it. The constructor body runs after the member initialisers, so dev exists by
// then.
struct transaction_fixture : ::testing::Test {
    transaction_fixture() {
        dev->info.path = "/dev/hidraw1|mi_00";
        dev->info.feature_length = 9;
        bus.add(dev);
    }
    int run(int delay_ms, bytes request = {0xEE, 0x05, 1, 2, 3, 4, 5, 6, 7}) {
        // The filler makes bytes that the transaction leaves unwritten show up when a whole reply
        // is compared.
        reply.assign(9, 0xAA);
        // Short requests are padded with zeros: {0, 0x02} becomes 02 followed by seven zeros. The
        // transaction gets bare pointers and cannot check the length, so a shorter vector would be
        // read past its end.
        request.resize(9); // a frame is always 9 bytes
        return hid::feature_transaction(owner, dev->info.path, request.data(), reply.data(),
                                        delay_ms);
    }
    sim::bus bus;
    sim::clock clock;
    hid::transaction_owner owner{bus, clock};
    std::shared_ptr<echo_device> dev = std::make_shared<echo_device>();
    bytes reply;
};

TEST_F(transaction_fixture, pauses_follow_the_delay) {
    EXPECT_EQ(run(0), 1);
    // The whole list of sleeps is compared, so this also proves that an idle device which answers
    // at once costs no 4 ms poll pause.
    EXPECT_EQ(clock.sleeps, (std::vector<int>{1, 1}));
    clock.sleeps.clear();
    EXPECT_EQ(run(10), 1);
    // A delay of 10 adds a sleep of its own in the middle, and the pauses around it grow from 1
    // and 1 to 2 and 3.
    EXPECT_EQ(clock.sleeps, (std::vector<int>{2, 10, 3}));
    // The request handed in starts with 0xEE, so a 0 here shows that the transaction sets the
    // report ID itself.
    EXPECT_EQ(dev->requests.back()[0], 0) << "the report ID is always 0";
    // Byte 0 replaces the 0xAA filler, and byte 1 is the bare command: the device showed 0x45,
    // which is 0x05 with the ready bit 0x40.
    EXPECT_EQ(reply, (bytes{0, 0x05, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(bus.opens, bus.closes);
}

TEST_F(transaction_fixture, the_reply_bits_are_masked_off) {
    // Tries the ready bit alone and together with the top bit. The device shows 0x42 and then
    // 0xC2, and both must reach the caller as 0x02.
    for (std::uint8_t flags : {std::uint8_t{0x40}, std::uint8_t{0xC0}}) {
        dev->ready_flags = flags;
        EXPECT_EQ(run(0, {0, 0x02}), 1);
        EXPECT_EQ(reply[1], 0x02) << int(flags);
    }
}

TEST_F(transaction_fixture, busy_devices_get_no_request_within_21_reads) {
    // Twenty busy reads are each followed by a pause, and the 21st read finds the device ready,
    // which is the last read that still counts.
    dev->busy_reads = 20;
    EXPECT_EQ(run(0), 1) << "ready on the 21st read";
    // With a delay of 0 the other sleeps are 1 ms, so counting the fours counts just the poll
    // pauses.
    EXPECT_EQ(std::count(clock.sleeps.begin(), clock.sleeps.end(), 4), 20);
    dev->busy_forever = true;
    dev->requests.clear();
    clock.sleeps.clear();
    EXPECT_EQ(run(0), 0);
    EXPECT_TRUE(dev->requests.empty());
    // 21 reads have 20 pauses between them, so there is none after the last read. No 1 ms sleep
    // appears either, since the request was not sent.
    EXPECT_EQ(clock.sleeps, std::vector<int>(20, 4));
}

TEST_F(transaction_fixture, a_reply_that_never_comes_fails_after_201_reads) {
    dev->never_answer = true;
    // The delay is 3 so that its own sleep cannot be mistaken for a 4 ms poll pause in the count
    // below.
    EXPECT_EQ(run(3), 0);
    // The same rule as for the busy wait: 201 reads have 200 pauses between them.
    EXPECT_EQ(std::count(clock.sleeps.begin(), clock.sleeps.end(), 4), 200);
    dev->never_answer = false;
    dev->late_reads = 150;
    EXPECT_EQ(run(3), 1) << "a late answer within the limit is taken";
    EXPECT_EQ(bus.opens, bus.closes);
}

// Reads that block (a device that NAKs, which the kernel waits out) cost the transaction time,
// not only turns: however slow each read, it gives up within the protocol's pauses and a
// little; a device unplugged after the request is asked nothing more.
TEST_F(transaction_fixture, a_transaction_ends_in_bounded_time_whatever_a_read_costs) {
    // An echo device whose reads take time. The simulated clock moves when the code sleeps, so the
    // cost of a blocking read has to be added to it by hand.
    struct slow_reads : echo_device {
        sim::clock* clock = nullptr;
        int cost_ms = 0;
        int unplug_after_requests = -1;
        bool get_feature(std::uint8_t* frame) override {
            clock->now += static_cast<std::uint32_t>(cost_ms);
            ++feature_reads;
            return echo_device::get_feature(frame);
        }
        bool set_feature(const std::uint8_t* frame) override {
            const bool taken = echo_device::set_feature(frame);
            // The device vanishes just after taking the request with this number, so the request
            // succeeds and the wait for its reply meets a missing device. The default of -1 equals
            // no request count and so leaves it plugged in.
            unplugged = static_cast<int>(requests.size()) == unplug_after_requests;
            return taken;
        }
        int feature_reads = 0;
    };
    // Each limit on time leaves room for a few reads. At 30 ms a read, five reads and four 4 ms
    // pauses take 166 of 200 ms. At 5 s a read, 12000 ms holds two reads, about one before the
    // request and one after it, while a third would end at 15 s.
    const struct {
        const char* device;
        int cost_ms;
        bool busy_forever, never_answer;
        int unplug_after_requests;
        std::uint32_t most_ms; // the clock's time the transaction may take
        int most_reads;
    } cases[] = {
        {"busy for ever, 100 ms a read", 100, true, false, -1, 200, 2},
        {"busy for ever, 30 ms a read", 30, true, false, -1, 200, 5},
        {"never replies, 100 ms a read", 100, false, true, -1, 1200, 12},
        {"never replies, 5 s a read (NAKs)", 5000, false, true, -1, 12000, 3},
        {"unplugged after the request", 0, false, true, 1, 20, 2},
    };
    for (const auto& c : cases) {
        auto slow = std::make_shared<slow_reads>();
        // The cases share one path, so a device of an earlier case that stayed plugged in could be
        // opened in place of this one.
        slow->info.path = "/dev/hidraw7|mi_00";
        slow->info.feature_length = 9;
        slow->clock = &clock;
        slow->cost_ms = c.cost_ms;
        slow->busy_forever = c.busy_forever;
        slow->never_answer = c.never_answer;
        slow->unplug_after_requests = c.unplug_after_requests;
        bus.add(slow);
        // The clock runs on from case to case, so the time spent is taken as a difference.
        // Unsigned subtraction keeps that right even if the counter wraps.
        const std::uint32_t start = clock.now;
        bytes request{0, 0x05, 1, 2, 3, 4, 5, 6, 7}, answer(9, 0);
        EXPECT_EQ(
            hid::feature_transaction(owner, slow->info.path, request.data(), answer.data(), 3), 0)
            << c.device;
        EXPECT_LE(clock.now - start, c.most_ms) << c.device;
        EXPECT_LE(slow->feature_reads, c.most_reads) << c.device;
        slow->unplugged = true; // out of the way of the next case
    }
    EXPECT_EQ(bus.opens, bus.closes);
}

// A refused SET_FEATURE fails the transaction, although the device still shows the previous
// request's reply as ready.
TEST_F(transaction_fixture, a_refused_write_fails_however_ready_the_last_reply_looks) {
    EXPECT_EQ(run(0), 1);
    // Counted from 1, so the request already made above was the last one taken.
    dev->writes_fail_from = 2;
    // The same command 0x05 with other data: the old reply still matches the echo and has its
    // ready bit set, so the refused write is the one sign that this request failed.
    EXPECT_EQ(run(0, {0, 0x05, 9, 9, 9, 9, 9, 9, 9}), 0);
    // The refused request is not recorded by the device, which leaves the first one alone in the
    // list.
    EXPECT_EQ(dev->requests.size(), 1u);
    EXPECT_EQ(bus.opens, bus.closes);
}

TEST_F(transaction_fixture, a_device_that_cannot_be_opened_gets_nothing) {
    dev->unplugged = true;
    EXPECT_EQ(run(0), 0);
    EXPECT_TRUE(dev->requests.empty());
    // An empty path must fail as well. This line needs the run above, which sized the reply buffer
    // to the 9 bytes passed here both as request and as reply.
    EXPECT_EQ(hid::feature_transaction(owner, "", reply.data(), reply.data(), 0), 0);
}

// ---- wired mice -------------------------------------------------------------------------

struct wired : ::testing::Test {
    sim::bus bus;
    sim::clock clock;
};

TEST_F(wired, scan_takes_only_raw_signature_bytes_on_9_byte_feature_interfaces) {
    auto good = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", 0x4000));
    auto text = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw2|mi_00", 0x4000));
    text->strings[120] = {0x47, 0x00, 0x34, 0x00}; // "G4" as UTF-16 text
    // One byte too short and one too long, so that a comparison with "at least 9" or "at most 9"
    // would be caught.
    for (int length : {8, 10}) {
        auto other = bus.add(std::make_shared<sim::wired_mouse>(
            "/dev/hidraw" + std::to_string(length) + "|mi_00", 0x4000));
        other->info.feature_length = length;
    }
    bus.add_ordinary(10);
    gmlib lib(bus, clock);
    // The constructor does the scan, so the opens are already counted here: the two mice with
    // 9-byte reports, and none of the 12 other interfaces.
    EXPECT_EQ(bus.opens, 2) << "only the interfaces of 9-byte feature reports are opened";
    // The mouse with the UTF-16 signature was opened but not listed: its bytes 47 00 34 00 differ
    // from the raw signature at the second byte.
    ASSERT_EQ(lib.count(), 1u);
    const _DEVICE_ d = lib.device(0);
    EXPECT_EQ(d.path, good->info.path);
    EXPECT_EQ(d.firmware, 0x21);
    EXPECT_EQ(d.model_type, 7);
    EXPECT_EQ(d.ident_4, 5);
    EXPECT_EQ(d.ident_5, 6);
    EXPECT_EQ(d.vendor_id, 0x1D57);
    EXPECT_EQ(d.product, "Wired Gaming Mouse");
    EXPECT_EQ(bus.opens, bus.closes);
    // With one device listed, 1 is the first index past the end. Both this and a negative index
    // must throw and not reach into the list.
    EXPECT_THROW(lib.device_path(1), std::invalid_argument);
    EXPECT_THROW(lib.device_path(-1), std::invalid_argument);
}

TEST_F(wired, identify_keeps_an_identity_and_measures_the_eeprom) {
    // Each pair holds the real size and the size reported. The first three agree, while a mouse of
    // 0x10000 bytes is expected to be reported as 0x2000.
    for (const auto& [size, shown] :
         {std::pair{0x4000, 0x4000}, {0x2000, 0x2000}, {0x8000, 0x8000}, {0x10000, 0x2000}}) {
        // A bus for each size, since the mice share a path and the test looks at device 0.
        sim::bus b;
        auto mouse = b.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", size, 0x1234));
        gmlib lib(b, clock);
        EXPECT_EQ(lib.identify(mouse->info.path), 0x1234) << size;
        EXPECT_EQ(mouse->eeprom_writes, 0) << "an identity is never rewritten";
        EXPECT_EQ(lib.device(0).eeprom_size, shown) << size;
    }
}

TEST_F(wired, identify_assigns_a_15_bit_identity_once) {
    auto mouse = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", 0x4000));
    gmlib lib(bus, clock);
    const int id = lib.identify(mouse->info.path);
    // The top bit must stay clear, so the highest identity that can be assigned is 0x7FFF.
    EXPECT_EQ(id & 0x8000, 0);
    // One write for the two identity bytes and one for the marker behind them.
    EXPECT_EQ(mouse->eeprom_writes, 2);
    // The identity sits in the last four bytes of the EEPROM, low byte first: 0x1234 would be
    // stored as 34 at 0x3FFC and 12 at 0x3FFD. The marker follows at 0x3FFE.
    EXPECT_EQ(mouse->eeprom[0x3FFC] | (mouse->eeprom[0x3FFD] << 8), id);
    EXPECT_EQ(mouse->eeprom[0x3FFE], 0x12);
    EXPECT_EQ(lib.device(0).eeprom_size, 0x4000);
    // A second look must find the stored identity and write nothing, so the write count below
    // stays at 2.
    EXPECT_EQ(lib.identify(mouse->info.path), id);
    EXPECT_EQ(mouse->eeprom_writes, 2);
}

// A mouse that acknowledges every EEPROM write and keeps none is written once a run, and from
// then on said to keep no identity: no new identity at every look, no size measured by it.
TEST_F(wired, a_mouse_that_keeps_no_write_is_written_once_and_named) {
    auto mouse = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", 0x4000));
    mouse->forgets_writes = true;
    gmlib lib(bus, clock);
    // The first look writes and finds nothing kept. The next two must remember that, or the write
    // count would grow with each look.
    for (int look = 0; look < 3; ++look) {
        EXPECT_EQ(lib.identify(mouse->info.path), 0) << "look " << look;
        EXPECT_TRUE(lib.keeps_no_identity(mouse->info.path));
    }
    EXPECT_EQ(mouse->eeprom_writes, 2) << "the identity and its marker, once";
    EXPECT_EQ(lib.device(0).eeprom_size, 0);
    // One that keeps it is not named so.
    auto good = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw2|mi_00", 0x4000));
    // The scan happens in the constructor, so a new library is needed to see the mouse that has
    // just joined the bus.
    gmlib both(bus, clock);
    EXPECT_NE(both.identify(good->info.path), 0);
    EXPECT_FALSE(both.keeps_no_identity(good->info.path));
    EXPECT_EQ(bus.opens, bus.closes);
}

TEST_F(wired, a_mouse_that_does_not_answer_gets_no_identity_written) {
    auto mouse = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", 0x4000));
    gmlib lib(bus, clock);
    // The mouse falls silent after the scan, so it is in the list and device(0) below is valid.
    // Silence must not be read as an EEPROM without an identity, which would lead to a write.
    mouse->never_answer = true;
    EXPECT_EQ(lib.identify(mouse->info.path), 0);
    EXPECT_EQ(mouse->eeprom_writes, 0);
    EXPECT_EQ(lib.device(0).eeprom_size, 0) << "no size is stored";
    EXPECT_EQ(bus.opens, bus.closes);
}

// A mouse must give a clear EEPROM answer, twice the same, before anything is written; and the
// marker that makes an identity final goes only after the identity itself was taken.
TEST_F(wired, nothing_is_written_without_clear_answers) {
    struct fault_case {
        const char* name;
        std::function<void(sim::wired_mouse&)> fault;
    };
    // The scan sends no feature request, so these counts start with identify. A mouse that refuses
    // from request 3 answers both reads and refuses the first write. A lag of 300 reads lies
    // beyond the 201 that a transaction makes.
    const fault_case cases[] = {
        {"busy for ever after the first read",
         [](sim::wired_mouse& m) { m.busy_after_requests = 1; }},
        {"busy for ever after both reads", [](sim::wired_mouse& m) { m.busy_after_requests = 2; }},
        {"its ready flag lags one reply behind", [](sim::wired_mouse& m) { m.replies_lag = true; }},
        {"it answers with garbage", [](sim::wired_mouse& m) { m.garbage = true; }},
        {"it answers too late", [](sim::wired_mouse& m) { m.late_reads = 300; }},
        {"it refuses writes while its reads still answer",
         [](sim::wired_mouse& m) { m.writes_fail_from = 3; }},
    };
    // Two reads and a refused write at the most, each within the protocol's waits.
    const int longest_ms = 3 * (20 * hid::poll_pause_ms + 200 * hid::poll_pause_ms + 2 + 1 + 1);
    for (const auto& c : cases) {
        sim::bus b;
        sim::clock clk;
        auto mouse = b.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", 0x4000));
        // Comparing the whole content later also catches a write that went to an unexpected
        // address.
        const std::vector<std::uint8_t> before = mouse->eeprom;
        gmlib lib(b, clk);
        // The fault is set after the scan, so that the mouse is listed while still healthy and
        // identify is the first to meet the fault.
        c.fault(*mouse);
        clk.sleeps.clear();
        EXPECT_EQ(lib.identify(mouse->info.path), 0) << c.name;
        // With the 4 ms poll pause, one transaction may sleep 80 ms while busy, 800 ms for the
        // reply and 4 ms besides. Three of them make 2652 ms.
        EXPECT_LE(std::accumulate(clk.sleeps.begin(), clk.sleeps.end(), 0), longest_ms) << c.name;
        EXPECT_EQ(mouse->eeprom, before) << c.name;
        EXPECT_EQ(lib.device(0).eeprom_size, 0) << c.name;
        EXPECT_EQ(b.opens, b.closes) << c.name;
    }
}

TEST_F(wired, eeprom_requests_are_framed_byte_for_byte) {
    // The small EEPROM shows how addresses wrap: 0xFFFC modulo 0x2000 is 0x1FFC, so the read below
    // finds what was written at the top of the address range.
    auto mouse = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", 0x2000));
    gmlib lib(bus, clock);
    lib.eeprom_write_pair(mouse->info.path, 0xFFFC, 0x34, 0x12);
    lib.eeprom_write_byte(mouse->info.path, 0xFFFE, 0x12);
    std::uint8_t reply[9];
    lib.eeprom_read(mouse->info.path, 0x1FFC, reply);
    // The address goes low byte first, 0xFFFC as FC FF, and the data starts at byte 6. Byte 2 is 2
    // for a pair, 1 for a single byte and 0 for a read, and byte 8 is 0x12 in all three requests.
    EXPECT_EQ(mouse->requests[0], (bytes{0, 0x02, 0x02, 0xFC, 0xFF, 0, 0x34, 0x12, 0x12}));
    EXPECT_EQ(mouse->requests[1], (bytes{0, 0x02, 0x01, 0xFE, 0xFF, 0, 0x12, 0, 0x12}));
    EXPECT_EQ(mouse->requests[2], (bytes{0, 0x02, 0x00, 0xFC, 0x1F, 0, 0, 0, 0x12}));
    // The data read starts at byte 2: the pair from 0x1FFC and 0x1FFD, then the byte that was
    // written to 0xFFFE and landed at 0x1FFE.
    EXPECT_EQ(reply[2], 0x34);
    EXPECT_EQ(reply[3], 0x12);
    EXPECT_EQ(reply[4], 0x12);
}

TEST_F(wired, request_string_asks_and_closes) {
    auto mouse = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", 0x2000));
    gmlib lib(bus, clock);
    // The scan has already opened the mouse, so the count is taken from here.
    const int before = bus.opens;
    lib.request_string(mouse->info.path, 120);
    lib.request_string("/dev/gone", 200);
    // The path that is not on the bus adds no open, since the bus counts an open when it succeeds.
    EXPECT_EQ(bus.opens, before + 1);
    EXPECT_EQ(bus.opens, bus.closes);
}

// ---- receivers --------------------------------------------------------------------------

TEST(receivers, scan_matches_raw_model_bytes_and_pair_sends_its_check_byte) {
    sim::bus bus;
    sim::clock clock;
    auto rx = bus.add(std::make_shared<sim::receiver>("/dev/hidraw3|mi_01"));
    auto text = bus.add(std::make_shared<sim::receiver>("/dev/hidraw4|mi_01"));
    // The model text as UTF-16 has a zero after each letter, so the match on raw bytes must turn
    // it down.
    text->strings[199] = sim::utf16_bytes("KR-4");
    auto no_string = bus.add(std::make_shared<sim::receiver>("/dev/hidraw5|mi_01"));
    no_string->strings.clear();
    auto wrong_length = bus.add(std::make_shared<sim::receiver>("/dev/hidraw6|mi_01"));
    wrong_length->info.feature_length = 8;
    gm_rx_lib lib(bus, clock);
    // Four receivers are on the bus, and three drop out: one for its text, one for having no
    // strings and one for its report length of 8.
    ASSERT_EQ(lib.count(), 1u);
    const _DEVICE_RX_ d = lib.device(0);
    EXPECT_EQ(d.version, 0x17);
    EXPECT_EQ(d.ident_9, 0x09);
    EXPECT_EQ(d.product_id, 0xFA61);
    EXPECT_EQ(d.vendor_id, 0x1D57);

    EXPECT_EQ(lib.pair(rx->info.path, 100), 1);
    // 100 is 0x64, sent in byte 2 and again as the check byte 7, as the bytes between them are
    // zero.
    EXPECT_EQ(rx->requests.back(), (bytes{0x00, 0x07, 0x64, 0, 0, 0, 0, 0x64, 0}));
    std::uint8_t reply[9] = {};
    EXPECT_EQ(lib.read_channel(rx->info.path, reply), 1);
    // The channel comes in byte 2 and the five address bytes follow from byte 3, so byte 6 holds
    // the fourth of them, 0x12.
    EXPECT_EQ(reply[2], 5);
    EXPECT_EQ(reply[6], 0x12);
    EXPECT_THROW(lib.device_path(3), std::invalid_argument);
    EXPECT_EQ(bus.opens, bus.closes);
}

// ---- report-driven devices --------------------------------------------------------------

std::shared_ptr<sim::report_device> report_device(sim::bus& bus, const std::string& path,
                                                  std::uint16_t page, std::uint16_t usage, int in,
                                                  int out) {
    // The bus and the caller share the device, so a test can still change its answers, lengths or
    // IDs after this call. It must do so before a scan that is to see the change.
    auto d = std::make_shared<sim::report_device>();
    d->info.path = path;
    d->info.usage_page = page;
    d->info.usage = usage;
    d->info.input_length = in;
    d->info.output_length = out;
    d->info.vendor_id = 0xFFC0;
    d->info.product_id = 0x011E;
    return bus.add(d);
}

// A 2.4 GHz set: answers 01 00 with its name and 01 01 with its details.
std::vector<std::uint8_t> wireless_set_reply(const std::vector<std::uint8_t>& r) {
    // The name starts at byte 2 and ends at the zero, which gives "GM-24".
    if (r[0] == 0x01 && r[1] == 0x00)
        return {0x01, 0x31, 'G', 'M', '-', '2', '4', 0};
    // The scan takes info_a from byte 2 and info_b from byte 4, here 9 and 0x16.
    if (r[0] == 0x01 && r[1] == 0x01)
        return {0x01, 0x01, 0x09, 0x00, 0x16, 0x00, 0, 0};
    // An empty vector means no answer, so a read after any other request stays pending.
    return {};
}

// An answer to an earlier request that is still waiting in the queue is not taken for the
// answer to the next: each request starts with the queue emptied.
TEST(ezb_commands, a_stale_report_is_not_the_answer_to_the_next_request) {
    sim::bus bus;
    sim::clock clock;
    auto set = report_device(bus, "/dev/hidraw2|mi_01", 0xFF19, 1, 8, 8);
    // Answers command 03 itself and passes the rest on, since the scan in the ezb constructor must
    // still recognise the set.
    set->respond = [](const bytes& r) -> bytes {
        if (r[1] == 0x03)
            return {0x01, 0x03, 0x05, 0x11, 0x22, 0x33, 0x44, 0x55};
        return wireless_set_reply(r);
    };
    ezb table(bus, clock);
    ASSERT_EQ(table.entry_count, 1);
    // Queued after the scan, which could otherwise use them up. Both have the form of a real
    // answer, to commands 02 and 04, and differ from the wanted one in byte 1.
    set->queued = {{0x01, 0x02, 0x63, 0x50, 0, 0, 0, 0}, {0x01, 0x04, 0x07, 0, 0, 0, 0, 0}};
    bytes reply(16, 0);
    ASSERT_GT(table.command(0, 0x03, 0x8C, reply.data()), 0);
    EXPECT_EQ(reply[1], 0x03) << "the stale answer to 02 was taken";
    EXPECT_EQ(reply[2], 0x05);
    // Both were dropped unread before the request, not read and then compared.
    EXPECT_EQ(set->discarded, 2);
}

TEST(ezb_scan, identifies_each_kind_with_its_details) {
    sim::bus bus;
    sim::clock clock;
    auto mouse = report_device(bus, "/dev/hidraw1|mi_01", 0xFF12, 1, 8, 8);
    // Request 9A 00 gives the name from byte 2 on, and 9A 01 gives the details: info_b is byte 3,
    // here 0x35, and info_e is byte 6, here 1.
    mouse->respond = [](const bytes& r) -> bytes {
        if (r[1] == 0x9A && r[2] == 0x00)
            return {0x02, 0x9A, 'K', 'O', 'L', 'V', 0, 0};
        if (r[1] == 0x9A && r[2] == 0x01)
            return {0x02, 0x12, 3, 0x35, 7, 2, 1, 0};
        return {};
    };
    auto set = report_device(bus, "/dev/hidraw2|mi_01", 0xFF19, 1, 8, 8);
    set->respond = wireless_set_reply;
    auto upgrade = report_device(bus, "/dev/hidraw3|mi_00", 0xFF13, 1, 8, 8);
    upgrade->respond = [](const bytes&) { return bytes{0x01, 0x12, 'B', 'O', 'O', 'T', 0, 0}; };
    auto veth = report_device(bus, "/dev/hidraw4|mi_00", 0xFF22, 1, 16, 16);
    // The reply is zero but for byte 12, which becomes info_b. It holds no name, so the model text
    // expected below comes from the program.
    veth->respond = [](const bytes&) {
        bytes b(16, 0);
        b[12] = 0x21;
        return b;
    };
    bus.add_ordinary(4);
    ezb table(bus, clock);
    // The four entries stand in the order in which the devices joined the bus, and the ordinary
    // devices leave no gaps.
    ASSERT_EQ(table.entry_count, 4);
    EXPECT_EQ(table.entries[0].kind, ezb_kind::gaming_mouse);
    EXPECT_EQ(table.entries[0].model, "KOLV");
    EXPECT_EQ(table.entries[0].info_b, 0x35);
    EXPECT_EQ(table.entries[0].info_e, 1);
    // The text starts with a space and pads each ID to four upper-case hex digits, so 0x011E
    // appears as 011E.
    EXPECT_EQ(table.entries[0].vid_pid_text, " VID/PID: FFC0 / 011E");
    EXPECT_EQ(table.entries[1].kind, ezb_kind::wireless_set);
    EXPECT_EQ(table.entries[1].model, "GM-24");
    EXPECT_EQ(table.entries[1].info_a, 9);
    EXPECT_EQ(table.entries[1].info_b, 0x16);
    EXPECT_EQ(table.entries[2].kind, ezb_kind::firmware_upgrade);
    EXPECT_EQ(table.entries[2].model, "BOOT");
    EXPECT_EQ(table.entries[3].kind, ezb_kind::receiver_584k);
    EXPECT_EQ(table.entries[3].model, "Veth 584K");
    EXPECT_EQ(table.entries[3].info_b, 0x21);
    EXPECT_EQ(bus.opens, bus.closes);
}

TEST(ezb_scan, probes_only_what_the_rules_allow) {
    sim::bus bus;
    sim::clock clock;
    auto short_output = report_device(bus, "/dev/hidraw1", 0xFF19, 1, 8, 5);
    short_output->respond = wireless_set_reply;
    // The output length allows writing, but the input report is one byte longer than the 8 of the
    // sets that are recognised.
    auto long_input = report_device(bus, "/dev/hidraw2", 0xFF19, 1, 9, 8);
    long_input->info.product_id = 0x0100; // not a gaming mouse: no reads after 9A
    long_input->respond = wireless_set_reply;
    auto foreign = report_device(bus, "/dev/hidraw3", 0xFF12, 1, 8, 8);
    foreign->info.vendor_id = 0x046D;
    foreign->respond = [](const bytes& r) {
        // It answers the name request as the maker's mouse would, so its vendor ID is what keeps
        // it out of the table.
        return r[1] == 0x9A ? bytes{0x02, 0x9A, 'O', 'R', 'V', 0} : bytes{};
    };
    ezb table(bus, clock);
    EXPECT_EQ(table.entry_count, 0);
    EXPECT_TRUE(short_output->writes.empty()) << "output length 5: never probed";
    ASSERT_EQ(long_input->writes.size(), 2u);
    EXPECT_EQ(long_input->writes[1][1], 0x00) << "01 00 00 sent";
    EXPECT_EQ(long_input->reads, 0) << "but never read";
    EXPECT_EQ(foreign->writes[0], (bytes{0x02, 0x9A, 0, 0, 0, 0, 0, 0}));
    // A mouse of the maker would be sent 9A twice, for the name and then for the details. A single
    // one shows that the scan stopped after the first.
    EXPECT_EQ(std::count_if(foreign->writes.begin(), foreign->writes.end(),
                            [](const bytes& w) { return w[1] == 0x9A; }),
              1)
        << "a mouse of another vendor is not read after 9A";
}

TEST(ezb_commands, every_read_timing_out_makes_12_writes_and_12_reads) {
    sim::bus bus;
    sim::clock clock;
    auto set = report_device(bus, "/dev/hidraw2|mi_01", 0xFF19, 1, 8, 8);
    set->respond = wireless_set_reply;
    ezb table(bus, clock);
    ASSERT_EQ(table.entry_count, 1);
    // The set falls silent after the scan, and what the scan wrote and read is cleared, so the
    // counts below belong to one command.
    set->respond = [](const bytes&) { return bytes{}; };
    set->writes.clear();
    set->reads = 0;
    // Filled with 0x77 to show that a failed command clears the caller's buffer and leaves no old
    // bytes that might pass for a reply.
    bytes reply(8, 0x77);
    EXPECT_EQ(table.command(0, 0x03, 0x8C, reply.data()), 0);
    EXPECT_EQ(set->writes.size(), 12u);
    EXPECT_EQ(set->reads, 12);
    EXPECT_EQ(set->writes[0], (bytes{0x01, 0x03, 0x8C, 0, 0, 0, 0, 0}));
    EXPECT_EQ(reply[1], 0);
    EXPECT_EQ(bus.opens, bus.closes);
}

TEST(ezb_commands, an_unplugged_device_empties_its_path_and_keeps_its_place) {
    sim::bus bus;
    sim::clock clock;
    auto set = report_device(bus, "/dev/hidraw2|mi_01", 0xFF19, 1, 8, 8);
    set->respond = wireless_set_reply;
    ezb table(bus, clock);
    // The scan has used up some opens, so the limit is set relative to them: the next open
    // succeeds and the device is gone right after it.
    set->unplug_after_opens = set->opens + 1;
    bytes reply(8, 0);
    table.command(0, 0x02, 0x00, reply.data());
    EXPECT_TRUE(table.entries[0].path.empty());
    // The entry stays with an empty path, so the indices that callers hold for other entries do
    // not shift.
    EXPECT_EQ(table.entry_count, 1);
    EXPECT_EQ(table.command(0, 0x02, 0x00, reply.data()), 0) << "nothing to open";
    EXPECT_EQ(bus.opens, bus.closes);
}

TEST(ezb_commands, kind_3_requests_carry_their_check_byte) {
    sim::bus bus;
    sim::clock clock;
    auto upgrade = report_device(bus, "/dev/hidraw3|mi_00", 0xFF13, 1, 9, 9);
    upgrade->respond = [](const bytes&) { return bytes{0x01, 0x12, 'B', 0}; };
    ezb table(bus, clock);
    ASSERT_EQ(table.entry_count, 1);
    bytes request{0x01, 0x05, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0};
    bytes reply(9, 0);
    table.transact(0, request.data(), reply.data());
    // The check byte covers the data from byte 3 to byte 7 and gives 0x11 here. With the first two
    // bytes, 01 and 05, included it would be 0x15.
    EXPECT_EQ(upgrade->writes.back()[8], 0x11 ^ 0x22 ^ 0x33 ^ 0x44 ^ 0x55);
    table.command(0, 0x07, 0x01, reply.data());
    EXPECT_EQ(upgrade->writes.back()[0], 1) << "kind 3 uses report ID 1";
}

TEST(ezb_scan, a_full_table_takes_no_more_and_a_crowded_bus_yields_only_the_makers) {
    sim::bus bus;
    sim::clock clock;
    bus.add_ordinary(60);
    // More sets than the table holds, and each would be accepted, so it is the capacity that ends
    // the filling.
    for (int i = 0; i < 25; ++i) {
        auto set = report_device(bus, "/dev/hidraw" + std::to_string(200 + i), 0xFF19, 1, 8, 8);
        set->respond = wireless_set_reply;
    }
    ezb table(bus, clock);
    EXPECT_EQ(table.entry_count, ezb::capacity);
    EXPECT_EQ(bus.opens, bus.closes);
}

TEST(hid_bus, a_device_vanishing_mid_scan_leaves_no_handle_open) {
    sim::bus bus;
    sim::clock clock;
    bus.add_ordinary(60);
    auto m1 = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", 0x4000));
    auto m2 = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw2|mi_00", 0x4000));
    auto rx = bus.add(std::make_shared<sim::receiver>("/dev/hidraw3|mi_01"));
    auto set = report_device(bus, "/dev/hidraw4|mi_01", 0xFF19, 1, 8, 8);
    set->respond = wireless_set_reply;
    auto gone = report_device(bus, "/dev/hidraw5|mi_01", 0xFF19, 1, 8, 8);
    gone->respond = wireless_set_reply;
    gone->unplug_after_opens = 1; // vanishes while it is being identified
    // Three scans run over the same bus, and each must pick out its own devices: two mice, one
    // receiver and the one set that stays.
    gmlib mice(bus, clock);
    gm_rx_lib receivers(bus, clock);
    ezb table(bus, clock);
    EXPECT_EQ(mice.count(), 2u);
    EXPECT_EQ(receivers.count(), 1u);
    EXPECT_EQ(table.entry_count, 1);
    EXPECT_EQ(bus.opens, bus.closes);
    // The mouse goes after the scan, so it is still listed. Identify must fail with 0 and leave no
    // handle open.
    m2->unplugged = true;
    EXPECT_EQ(mice.identify(m2->info.path), 0);
    EXPECT_EQ(bus.opens, bus.closes);
}

} // namespace
