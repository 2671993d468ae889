// The device identification list, the receiver list, pairing and the vendor report listener,
// against simulated devices.
#include "fake_window.h"
#include "features/maker/device_pages.h"
#include "features/maker/maker_listener.h"
#include "hid_sim.h"

#include <gtest/gtest.h>

namespace {

using bytes = std::vector<std::uint8_t>;

// Puts a simulated report device on the bus and returns it, so that a test can set `respond`
// before any list is built. One length serves for input and output reports. The product string and
// the IDs set here come back in the expected rows as "2.4G Wireless" and "FFC0 / 011E".
std::shared_ptr<sim::report_device> report_device(sim::bus& bus, const std::string& path,
                                                  std::uint16_t page, int length) {
    auto d = std::make_shared<sim::report_device>();
    d->info.path = path;
    d->info.usage_page = page;
    d->info.usage = 1;
    d->info.input_length = length;
    d->info.output_length = length;
    d->info.vendor_id = 0xFFC0;
    d->info.product_id = 0x011E;
    d->product = "2.4G Wireless";
    return bus.add(d);
}

// A wireless set: its identity, details, channel, type and DPI answers.
struct wireless_answers {
    // The defaults are raw bytes that the rows show converted: channel 5 reads as "Ch:2405", dpi 8
    // as "DPI:800", type 4 as "Full Speed Mouse (500 report)", while info_b 21 and battery 90
    // appear as they are.
    std::uint8_t info_lo = 1, info_b = 21, channel = 5, type = 4, dpi = 8, battery = 90;
    bool answer_commands = true;
    // Chooses the reply by the request's second byte, which the reply repeats in the same place.
    // An empty vector stands for no answer. `r` must hold at least two bytes.
    bytes operator()(const bytes& r) const {
        if (r[1] == 0x00)
            return {0x01, 0x31, 'G', 'M', '5', 0, 0, 0};
        if (r[1] == 0x01)
            return {0x01, 0x01, info_lo, 0, info_b, 0, 0, 0};
        // This check stands after the 0x00 and 0x01 replies on purpose: a set with
        // `answer_commands` off still gives its name and version, so it gets a row, and falls
        // silent from there on.
        if (!answer_commands)
            return {};
        // The five bytes after the channel are the address. The long form prints them all
        // (1122334455); the short form takes just the second and third, 22 and 33, behind a fixed
        // E7E7E7.
        if (r[1] == 0x03)
            return {0x01, 0x03, channel, 0x11, 0x22, 0x33, 0x44, 0x55};
        // The 0x07 is the second number of the row's version, as in "Ver: 21 / 7"; the first is
        // info_b from the 0x01 reply.
        if (r[1] == 0x04)
            return {0x01, 0x04, type, 0, 0x07, 0, 0, 0};
        if (r[1] == 0x02)
            return {0x01, 0x02, dpi, battery, 0, 0, 0, 0};
        if (r[1] == 0x05)
            return {0x01, 0x05, 0, 0, 0, 0, 0, 0};
        // The pairing request, second byte 0x07, ends up here too, so a set with these answers
        // receives it but does not confirm it.
        return {};
    }
};

// Runs the real list code against a simulated bus, with the two list widgets made by hand instead
// of by the dialog. The bus starts empty: a test adds its devices first and then builds a list.
struct lists : ::testing::Test {
    lists() : ui() {
        ui.set_owner(&window);
        for (const char* name : {"mouse list", "2.4G list"})
            ui.create_widget(0, name, widget_kind::list, 10, 160, "", 3, 4, 1, 1, 0, 0, 0, 0, "");
    }
    // Copies the row texts out, so they stay valid when the list is rebuilt. `list` must name one
    // of the two widgets made in the constructor, as the pointer found is used unchecked.
    std::vector<std::string> texts(const char* list) {
        std::vector<std::string> out;
        for (const auto& r : ui.find_widget(list)->rows)
            out.push_back(r.text);
        return out;
    }
    void build() { pages.build_device_list(); }
    fake_window window;
    ui_mgr ui;
    sim::bus bus;
    sim::clock clock;
    // The three libraries hold on to the bus and clock, and `pages` is built from the libraries,
    // so the declaration order must stay: members are constructed from top to bottom and destroyed
    // in reverse.
    gmlib wired{bus, clock};
    gm_rx_lib receivers{bus, clock};
    ezb reports{bus, clock};
    device_pages pages{ui, {wired, receivers, reports}};
};

// Follows three devices from their raw values to their rows. In string 120 the third byte is the
// firmware (5 gives "v5") and the fourth the model (7 gives QM16, 3 gives QM4). The memory size is
// shown in K: 0x4000 is 16384 bytes, hence 16K.
TEST_F(lists, wired_mice_then_receivers_then_interfaces) {
    auto m1 = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", 0x4000, 0x1A2B));
    m1->strings[120] = {0x47, 0x34, 5, 7, 0, 0};
    auto m2 = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw2|mi_00", 0x2000, 0x0042));
    m2->strings[120] = {0x47, 0x34, 2, 3, 0, 0};
    auto rx = bus.add(std::make_shared<sim::receiver>("/dev/hidraw3|mi_01"));
    build();
    const auto rows = texts("mouse list");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "QM16 - Wired / Wireless Mouse (id: 1A2B) , Firmware: v5 , EEPROM: 16K\r\n"
                       "USB string: Wired Gaming Mouse , VID/PID: 1D57/FA60");
    // The first 42 characters end inside the word "Firmware", enough to cover the model and the
    // identity, which is padded to four hex digits: 0x0042 becomes "0042".
    EXPECT_EQ(rows[1].substr(0, 42), "QM4 - Wired Gaming Mouse (id: 0042) , Firm");
    EXPECT_EQ(rows[2], "Gaming Mouse Receiver , Ver: 23 , channel:5 , address:E7E7E71234 , "
                       "VID/PID: 1D57/FA61");
    const auto& list = ui.find_widget("mouse list")->rows;
    // `text2` carries the device path behind the visible text; it is what ties a row to its device
    // when the list has been rebuilt and rows have moved.
    EXPECT_EQ(list[0].text2, m1->info.path);
    EXPECT_EQ(list[2].text2, rx->info.path);
    EXPECT_EQ(list[0].value, row_value::device);
    EXPECT_EQ(list[1].value, row_value::device);
    EXPECT_EQ(list[2].value, row_value::receiver);

    // The same lines as data, for the command line and the unit records.
    device_access access{wired, receivers, reports};
    // The lines come in the same order as the rows and with the same text, but carry the figures
    // as numbers, so callers need not parse "1A2B" or "16K" out of a row.
    const auto lines = read_device_lines(access);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, rows[0]);
    EXPECT_EQ(lines[0].identity, 0x1A2B);
    EXPECT_EQ(lines[0].firmware, 5);
    EXPECT_EQ(lines[0].eeprom_kb, 16);
    EXPECT_EQ(lines[2].channel, 5);
    EXPECT_EQ(lines[2].path, rx->info.path);
}

TEST_F(lists, wired_model_lines) {
    const std::pair<int, const char*> models[] = {
        {0, "QM3 - Wired  Mouse"}, {8, "QM15 - Wired / Wireless"}, {3, "QM4 - Wired Gaming"}};
    // Calls `wired_line` directly, without a device, and compares just the start of the line,
    // which depends on the model type. The double space in the QM3 text is part of what is
    // expected.
    for (const auto& [type, start] : models) {
        _DEVICE_ d;
        d.model_type = type;
        EXPECT_TRUE(wired_line(d, 1).starts_with(start)) << type;
    }
}

TEST(gaming_line, model_sensor_and_the_t_to_r_rule) {
    // The columns put info_d before info_c. info_b picks the model within the family named by
    // model_text, info_d picks the sensor, and the version reads info_e, a dot, info_c: the first
    // case has info_c 2 and info_e 3, giving "3.2".
    struct gaming_case {
        const char* model_text;
        int info_b, info_d, info_c, info_e;
        const char* line;
    };
    // The leading letter follows info_d: 1 gives R (R402K, RQM9), while 0 and 2 leave T (TQM9,
    // T402K). An info_b that the family does not know gives "Unknow", yet the sensor is still
    // named from info_d.
    const gaming_case cases[] = {
        {"ORV", 0x10, 1, 2, 3, "Gaming: R402K  ,  Ver: 3.2  ,  Sensor: Avago 3080"},
        {"ORV", 0x10, 2, 0, 1, "Gaming: T402K  ,  Ver: 1.0  ,  Sensor: Avago 6010"},
        {"KOLV", 0x0E, 0, 0, 0, "Gaming: TQM9  ,  Ver: 0.0  ,  Sensor: PixArt 3601"},
        {"KOLV", 0x0E, 1, 0, 0, "Gaming: RQM9  ,  Ver: 0.0  ,  Sensor: Avago 3080"},
        {"ORV", 0x20, 9, 0, 0, "Gaming: Unknow  ,  Ver: 0.0  ,  Sensor: Philips PLN2030"},
        {"ORV", 0, 0, 0, 0, "Gaming: Unknow  ,  Ver: 0.0  ,  Sensor: PixArt 3601"},
        {"ORV", 0x0F, 1, 0, 0, "Gaming: R402K - Sonix  ,  Ver: 0.0  ,  Sensor: Avago 3080"},
    };
    for (const auto& c : cases) {
        ezb_entry e;
        e.model = c.model_text;
        e.info_b = c.info_b;
        e.info_d = c.info_d;
        e.info_c = c.info_c;
        e.info_e = c.info_e;
        EXPECT_EQ(gaming_line(e), c.line);
    }
    // The two fallbacks differ in their first letter, and the spelling is part of the displayed
    // text, so both are pinned exactly.
    EXPECT_STREQ(device_type_name(0), "unknow");
    EXPECT_STREQ(device_type_name(8), "Unknow");
    EXPECT_STREQ(device_type_name(4), "Full Speed Mouse (500 report)");
}

TEST_F(lists, wireless_lines_show_address_forms_dpi_and_battery) {
    struct wireless_case {
        std::uint8_t info_lo, info_b, channel;
        const char* where;
    };
    // The short address appears for info_lo 1 together with info_b 21. Changing either one, to
    // info_lo 9 or to info_b 22, brings back the full five bytes. The channel is added to 2400, so
    // 80 reads as 2480.
    const wireless_case cases[] = {{9, 21, 5, "Ch:2405 , Addr:1122334455"},
                                   {1, 21, 80, "Ch:2480 , Addr:E7E7E72233"},
                                   {1, 22, 5, "Ch:2405 , Addr:1122334455"}};
    for (const auto& c : cases) {
        // A new bus for each case keeps the sets of earlier cases out of the list. The widgets are
        // still the fixture's, so the size check below also shows that a build replaces the old
        // rows instead of adding to them.
        sim::bus b;
        sim::clock clk;
        auto set = report_device(b, "/dev/hidraw5|mi_01", 0xFF19, 8);
        wireless_answers answers;
        answers.info_lo = c.info_lo;
        answers.info_b = c.info_b;
        answers.channel = c.channel;
        set->respond = answers;
        gmlib g(b, clk);
        gm_rx_lib r(b, clk);
        ezb e(b, clk);
        device_pages p(ui, {g, r, e});
        p.build_device_list();
        ASSERT_EQ(texts("mouse list").size(), 1u);
        const std::string line = texts("mouse list")[0];
        EXPECT_EQ(line, "2.4G(RX/TX): GM5 / Full Speed Mouse (500 report) , Ver: " +
                            std::to_string(c.info_b) + " / 7 , DPI:800 , Bat.:90% , " + c.where +
                            "\r\nUSB string: 2.4G Wireless    VID/PID: FFC0 / 011E");
        device_access access{g, r, e};
        const auto lines = read_device_lines(access);
        ASSERT_EQ(lines.size(), 1u);
        // The data form keeps the channel as the device sent it, 5 or 80, without the 2400 of the
        // visible text, whereas the DPI is already multiplied: 8 becomes 800.
        EXPECT_EQ(lines[0].channel, c.channel);
        EXPECT_EQ(lines[0].dpi, 800);
        EXPECT_EQ(lines[0].battery, 90);
    }
}

// A wireless mouse that answers none of the set's commands says "no answer", as the other
// devices do: the bytes the requests were preset with (type 0x0500, DPI 0, battery 5 %,
// channel 2400) are no figures of its own.
TEST_F(lists, a_silent_wireless_mouse_says_no_answer_not_the_preset_bytes) {
    auto set = report_device(bus, "/dev/hidraw5|mi_01", 0xFF19, 8);
    wireless_answers answers;
    answers.answer_commands = false;
    set->respond = answers;
    build();
    ASSERT_EQ(texts("mouse list").size(), 1u);
    const std::string row = texts("mouse list")[0];
    // Name and version were answered, so they stay in the row; "no answer" takes the place of the
    // figures that the silent commands would have filled.
    EXPECT_EQ(row.substr(0, row.find("\r\n")), "2.4G(RX/TX): GM5 , Ver: 21 , no answer");
    for (const char* never_sent : {"DPI:000", "Bat.:5%", "Ch:24", "Unknow"})
        EXPECT_EQ(row.find(never_sent), std::string::npos) << never_sent;
    device_access access{wired, receivers, reports};
    const auto lines = read_device_lines(access);
    ASSERT_EQ(lines.size(), 1u);
    // In the data form -1 means not known, which keeps a missing battery figure apart from a true
    // 0 %.
    EXPECT_EQ(lines[0].dpi, -1);
    EXPECT_EQ(lines[0].battery, -1);
    EXPECT_EQ(lines[0].channel, -1);
    // 4 commands of at most 12 reads of 20 ms each bound the time the row takes.
    EXPECT_LE(set->reads, 2 * (4 * ezb::command_reads + 12 + 12));
}

// Zeros would look like a result: a device that does not answer says so.
TEST_F(lists, devices_that_never_answer_say_so) {
    // The receiver joins the bus before the mouse, yet the mouse is expected in row 0: wired mice
    // are listed ahead of receivers whatever the order of arrival.
    auto rx = bus.add(std::make_shared<sim::receiver>("/dev/hidraw3|mi_01"));
    rx->never_answer = true;
    auto mouse = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", 0x4000));
    mouse->strings[120] = {0x47, 0x34, 5, 7, 0, 0};
    mouse->never_answer = true;
    build();
    // `never_answer` silences the identity but not the USB strings, so model and firmware, both
    // read from string 120, are still shown.
    EXPECT_EQ(texts("mouse list")[0], "QM16 - Wired / Wireless Mouse (no answer) , Firmware: v5\r\n"
                                      "USB string: Wired Gaming Mouse , VID/PID: 1D57/FA60");
    EXPECT_EQ(texts("mouse list")[1],
              "Gaming Mouse Receiver , Ver: 23 , no answer , VID/PID: 1D57/FA61");
    pages.build_receiver_list();
    // Row 0 is the group's heading, so the first device stands in row 1.
    EXPECT_EQ(texts("2.4G list")[1],
              "Gaming Mouse Receiver , Ver: 23 , no answer , VID/PID: 1D57/FA61");
    // A second page object over the same widgets and devices, given its own texts. The first of
    // them must replace "no answer" in the receiver's row.
    device_pages chinese(ui, {wired, receivers, reports}, {"無回應", "找不到此廠牌的裝置"});
    chinese.build_device_list();
    EXPECT_NE(texts("mouse list")[1].find("無回應"), std::string::npos);
    // Drops the pauses recorded by the builds above, so that the sum covers a single build of the
    // receiver list. Its limit is 200 * 4 + 1 + 3 = 804 ms.
    clock.sleeps.clear();
    pages.build_receiver_list();
    // The reply wait is bounded: 200 pauses of 4 ms plus the fixed ones.
    int waited = 0;
    for (int ms : clock.sleeps)
        waited += ms;
    EXPECT_LE(waited, 200 * 4 + 1 + 3);
}

TEST_F(lists, other_interface_kinds) {
    auto veth = report_device(bus, "/dev/hidraw6|mi_00", 0xFF22, 16);
    veth->respond = [](const bytes&) {
        bytes b(16, 0);
        // The version shown is byte 12 of the 16-byte reply, hence "ver 3".
        b[12] = 3;
        return b;
    };
    auto boot = report_device(bus, "/dev/hidraw7|mi_00", 0xFF13, 8);
    boot->respond = [](const bytes&) { return bytes{0x01, 0x12, 'B', 0}; };
    build();
    EXPECT_EQ(texts("mouse list"),
              (std::vector<std::string>{"Veth Gaming QM2, ver 3", "Gaming Upgrade Mode"}));
}

TEST_F(lists, receiver_list_headings_only_for_groups_with_rows) {
    bus.add(std::make_shared<sim::receiver>("/dev/hidraw3|mi_01"));
    pages.build_receiver_list();
    // Two rows, a heading and the receiver: the wireless group has no device here and so must not
    // leave an empty heading behind.
    EXPECT_EQ(texts("2.4G list").size(), 2u);
    EXPECT_EQ(texts("2.4G list")[0], "_@Gaming Mouse");

    sim::bus b;
    sim::clock clk;
    auto gaming = report_device(b, "/dev/hidraw1|mi_01", 0xFF12, 8);
    gaming->respond = [](const bytes& r) {
        return r[1] == 0x9A ? bytes{0x02, 0x9A, 'O', 'R', 'V', 0, 0, 0} : bytes{};
    };
    // Kinds 2, 1, 4, 1 in this order.
    report_device(b, "/dev/hidraw2|mi_01", 0xFF19, 8)->respond = wireless_answers{};
    report_device(b, "/dev/hidraw3|mi_00", 0xFF22, 16)->respond = [](const bytes&) {
        return bytes(16, 0);
    };
    report_device(b, "/dev/hidraw4|mi_01", 0xFF19, 8)->respond = wireless_answers{};
    gmlib g(b, clk);
    gm_rx_lib r(b, clk);
    ezb e(b, clk);
    // No `scan()` comes before this check: constructing `e` on a bus that already holds the
    // devices fills its entries. The devices must therefore be added first.
    ASSERT_EQ(e.entry_count, 4);
    device_pages p(ui, {g, r, e});
    p.build_receiver_list();
    const auto& rows = ui.find_widget("2.4G list")->rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, "_@Wireless Mouse");
    // The tag is the position among the entries of `e`, not the row number. The entries are gaming
    // 0, wireless 1, the 0xFF22 device 2 and wireless 3, so rows 1 and 2 carry tags 1 and 3.
    EXPECT_EQ(rows[1].tag, 1);
    EXPECT_EQ(rows[2].tag, 3);
    EXPECT_EQ(rows[1].value, row_value::wireless_mouse);
    EXPECT_EQ(rows[1].text, "Model: GM5 / Ver: 21 ,  VID/PID: FFC0 / 011E");
}

TEST_F(lists, pairing_bytes_of_both_row_kinds) {
    auto rx = bus.add(std::make_shared<sim::receiver>("/dev/hidraw3|mi_01"));
    auto set = report_device(bus, "/dev/hidraw5|mi_01", 0xFF19, 8);
    set->respond = wireless_answers{};
    // `reports` was constructed with the fixture, when the bus was still empty; this scan lets it
    // find the set added since.
    reports.scan();
    pages.build_receiver_list();
    // The rows are heading, receiver, heading, wireless set, so 1 and 3 are the two that can pair.
    // The receiver notes a pairing value of 100, whereas the set is written a full 8-byte report
    // padded with zeros.
    pages.pair_selected("2.4G list", 1);
    EXPECT_EQ(rx->pairings, (bytes{100}));
    pages.pair_selected("2.4G list", 3);
    EXPECT_EQ(set->writes.back(), (bytes{0x01, 0x07, 0xFA, 0xFA, 0, 0, 0, 0}));
    // Taken after the real pairings, so the three calls below, on a heading, past the last row and
    // on a list that does not exist, must leave both counts unchanged.
    const auto writes = set->writes.size();
    pages.pair_selected("2.4G list", 0); // a heading
    pages.pair_selected("2.4G list", 9);
    pages.pair_selected("no list", 1);
    EXPECT_EQ(set->writes.size(), writes);
    EXPECT_EQ(rx->pairings.size(), 1u);
    // Every open must be matched by a close, over list building and pairing alike; a handle left
    // open on any of these paths shows up here.
    EXPECT_EQ(bus.opens, bus.closes);
}

// In the device list only a receiver's row pairs: a double click on a wired mouse (or any
// other device's row) sends it nothing and says why.
TEST_F(lists, only_a_receivers_row_pairs_from_the_device_list) {
    auto mouse = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", 0x4000, 0x1A2B));
    auto rx = bus.add(std::make_shared<sim::receiver>("/dev/hidraw3|mi_01"));
    auto gaming = report_device(bus, "/dev/hidraw4|mi_01", 0xFF12, 8);
    gaming->respond = [](const bytes& r) {
        return r[1] == 0x9A ? bytes{0x02, 0x9A, 'O', 'R', 'V', 0, 0, 0} : bytes{};
    };
    reports.scan();
    build();
    ASSERT_EQ(texts("mouse list").size(), 3u);
    // Building the list questions the devices as well, so the counts are taken after it; whatever
    // is added from here on comes from `pair_selected`. The rows are mouse 0, receiver 1, gaming
    // device 2.
    const std::size_t mouse_requests = mouse->requests.size();
    const std::size_t gaming_writes = gaming->writes.size();
    EXPECT_EQ(pages.pair_selected("mouse list", 0), pairing::not_a_receiver);
    EXPECT_EQ(pages.pair_selected("mouse list", 2), pairing::not_a_receiver);
    EXPECT_EQ(mouse->requests.size(), mouse_requests) << "the wired mouse was sent something";
    EXPECT_EQ(gaming->writes.size(), gaming_writes);
    EXPECT_TRUE(rx->pairings.empty());
    EXPECT_EQ(pages.pair_selected("mouse list", 1), pairing::started);
    EXPECT_EQ(rx->pairings, (bytes{100}));
}

// The row of a mouse that keeps no identity says so at every look, and shows no identity.
TEST_F(lists, a_mouse_that_keeps_no_identity_says_so_in_its_row) {
    auto mouse = bus.add(std::make_shared<sim::wired_mouse>("/dev/hidraw1|mi_00", 0x4000));
    mouse->forgets_writes = true;
    for (int look = 0; look < 3; ++look) {
        build();
        const auto rows = texts("mouse list");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].substr(0, rows[0].find("\r\n")),
                  "QM16 - Wired / Wireless Mouse (identity not kept) , Firmware: v33")
            << rows[0];
    }
    // Two writes in total after three looks: rebuilding the row does not try to store an identity
    // each time, which would otherwise wear the memory of a mouse that cannot keep one.
    EXPECT_EQ(mouse->eeprom_writes, 2);
    device_access access{wired, receivers, reports};
    const auto lines = read_device_lines(access);
    ASSERT_EQ(lines.size(), 1u);
    // The flag tells this case from a mouse that did not answer, since the identity itself is -1,
    // the value for not known.
    EXPECT_TRUE(lines[0].identity_not_kept);
    EXPECT_EQ(lines[0].identity, -1);
}

// A wireless set is sent the pairing request once per double click: one that does not answer
// may have begun all the same, and is said to have been sent the request, not to have failed.
TEST_F(lists, a_wireless_set_gets_the_pairing_request_once) {
    auto set = report_device(bus, "/dev/hidraw5|mi_01", 0xFF19, 8);
    wireless_answers answers;
    bool answer_pairing = false;
    // Captures by reference, so that setting `answer_pairing` later in the test changes how the
    // set already on the bus replies. Other requests go on to the ordinary answers.
    set->respond = [&](const bytes& r) {
        if (r.size() > 1 && r[1] == 0x07)
            return answer_pairing ? bytes{0x01, 0x07, 0, 0, 0, 0, 0, 0} : bytes{};
        return answers(r);
    };
    reports.scan();
    pages.build_receiver_list();
    // Counts just the writes whose second byte is 0x07, because the questions asked while building
    // the list are recorded in `writes` too.
    const auto pairing_writes = [&] {
        return std::count_if(set->writes.begin(), set->writes.end(),
                             [](const bytes& w) { return w.size() > 1 && w[1] == 0x07; });
    };
    // Silence must not lead to a repeat: one write, and a result that leaves open whether pairing
    // began.
    EXPECT_EQ(pages.pair_selected("2.4G list", 1), pairing::sent_unconfirmed);
    EXPECT_EQ(pairing_writes(), 1);
    answer_pairing = true;
    EXPECT_EQ(pages.pair_selected("2.4G list", 1), pairing::started);
    EXPECT_EQ(pairing_writes(), 2);
    // The list is not rebuilt, so the row is still there to be chosen. Nothing reaches the set,
    // the count stays at 2, and the result is `not_sent` rather than `sent_unconfirmed`.
    set->unplugged = true;
    EXPECT_EQ(pages.pair_selected("2.4G list", 1), pairing::not_sent);
    EXPECT_EQ(pairing_writes(), 2);
}

// The receiver list follows the wireless sets too: one plugged in while it is shown appears
// at its next rebuild, one unplugged goes.
TEST_F(lists, the_receiver_list_follows_wireless_sets_plugged_in_and_out) {
    pages.build_receiver_list();
    // With nothing to list, the widget still holds one row of kind `note`, so row 0 exists both
    // before the set arrives and after it has gone.
    EXPECT_EQ(ui.find_widget("2.4G list")->rows[0].value, row_value::note);
    auto set = report_device(bus, "/dev/hidraw5|mi_01", 0xFF19, 8);
    set->respond = wireless_answers{};
    pages.rebuild_keeping_selection("2.4G list");
    ASSERT_EQ(texts("2.4G list").size(), 2u);
    EXPECT_EQ(texts("2.4G list")[0], "_@Wireless Mouse");
    set->unplugged = true;
    pages.rebuild_keeping_selection("2.4G list");
    EXPECT_EQ(ui.find_widget("2.4G list")->rows[0].value, row_value::note);
}

// ---- vendor report listener -------------------------------------------------------------

struct listener_fixture : lists {
    listener_fixture() {
        // Stands in for the window's registration. A request is recorded before its result is
        // returned, so a refused one counts as well; page 0xFF66 is the one that is refused.
        listener.connect([this](int page, int usage) {
            registered.push_back({page, usage});
            return page != 0xFF66;
        });
    }
    // The device goes onto the bus before the arrival is announced, because the listener looks the
    // path up there to learn page, usage and report lengths. The fixed 3 and 9 are the output and
    // feature lengths seen in the log.
    void arrive(std::uint16_t page, std::uint16_t usage, int input, const std::string& path) {
        auto d = std::make_shared<sim::model>();
        d->info = {path, page, usage, input, 3, 9, 0x1234, 0x5678, {}, false};
        bus.add(d);
        listener.on_interface_arrival(path);
    }
    maker_listener listener{ui, bus};
    std::vector<_HID_L> registered;
};

TEST_F(listener_fixture, registers_new_vendor_pages_once_and_logs_each_arrival) {
    EXPECT_EQ(listener.register_usage(0xFF03, 1), 1);
    EXPECT_EQ(listener.register_usage(0xFF12, 1), 1);
    arrive(0xFF12, 1, 9, "/dev/hidraw1|mi_01");
    arrive(0xFF05, 1, 9, "/dev/hidraw2|mi_01");
    arrive(0xFF05, 1, 9, "/dev/hidraw3|mi_01");
    arrive(0xFF05, 2, 9, "/dev/hidraw4|mi_01");
    // Page and usage are already registered, yet the expected entry is the plain one with the
    // lengths and not "[exist]": an input length of 2 rules the interface out before the known
    // pages are consulted. Usage 2 and page 0001 are passed over in the same way.
    arrive(0xFF05, 1, 2, "/dev/hidraw5|mi_01");
    arrive(0x0001, 1, 9, "/dev/hidraw6|mi_00");
    arrive(0xFF30, 1, 9, "/dev/hidraw7|mi_01");
    EXPECT_EQ(registered,
              (std::vector<_HID_L>{{0xFF03, 1}, {0xFF12, 1}, {0xFF05, 1}, {0xFF30, 1}}));
    // The two direct `register_usage` calls leave no entry, so the log starts with the first
    // arrival and has one entry for each of the seven.
    EXPECT_EQ(listener.log(),
              "[exist] Usage Page: FF12 , Usage: 0001 , Path: /dev/hidraw1|mi_01\r\n"
              "[add listen] Usage Page: FF05 , Usage: 0001 , Path: /dev/hidraw2|mi_01\r\n"
              "[exist] Usage Page: FF05 , Usage: 0001 , Path: /dev/hidraw3|mi_01\r\n"
              "Usage Page: FF05 , Usage: 0002 , Feature len: 9 , output len: 3 , input len: 9 , "
              "Path: /dev/hidraw4|mi_01\r\n"
              "Usage Page: FF05 , Usage: 0001 , Feature len: 9 , output len: 3 , input len: 2 , "
              "Path: /dev/hidraw5|mi_01\r\n"
              "Usage Page: 0001 , Usage: 0001 , Feature len: 9 , output len: 3 , input len: 9 , "
              "Path: /dev/hidraw6|mi_00\r\n"
              "[add listen] Usage Page: FF30 , Usage: 0001 , Path: /dev/hidraw7|mi_01\r\n");
}

TEST_F(listener_fixture, a_failed_registration_is_kept_and_not_tried_again) {
    arrive(0xFF66, 1, 9, "/dev/hidraw1|mi_01");
    arrive(0xFF66, 1, 9, "/dev/hidraw2|mi_01");
    // The refused page stays in the list of known ones: the second arrival finds it there and logs
    // "[exist]" without calling the registration again.
    EXPECT_EQ(registered.size(), 1u);
    EXPECT_NE(listener.log().find("[add listen error]"), std::string::npos);
    EXPECT_NE(listener.log().find("[exist]"), std::string::npos);
    // A path that is not on the bus adds no entry, so the two line ends counted below belong to
    // the two arrivals before it.
    listener.on_interface_arrival("/dev/gone");
    EXPECT_EQ(std::count(listener.log().begin(), listener.log().end(), '\n'), 2);
}

} // namespace
