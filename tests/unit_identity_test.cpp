// Who and what a unit is: scans that name the unit, the operator and the work order, keyboards
// that are or are not scanners, entries that would break a record.
#include "unit_station.h"

// A keyboard that types like a scanner names the unit and becomes the station's; its first scan
// takes back the unit it began. A hand that types is no scanner; badges name the operator.
TEST(unit_identity, scans_name_the_unit_the_operator_and_the_work_order) {
    scan_station s("[mouse]\nbuttons = left\n[unit]\nserial = required\n"
                   "serial_pattern = ^[A-Z0-9]{8,16}$\n",
                   {"OP:", "WO:", "", "", ""});
    unit_tracker& t = *s.tracker;
    // The scanner's first key started a unit; its Enter takes it back.
    std::uint64_t at = type_text(t, 9, "AB12CD34", 1'000'000, 2'000);
    EXPECT_EQ(t.device_under_test(), nullptr);
    EXPECT_EQ(t.identity().serial(), "AB12CD34");
    at = type_text(t, 9, "OP:Wang", at + 1'000'000, 2'000);
    at = type_text(t, 9, "WO:77-1", at + 1'000'000, 2'000);
    EXPECT_EQ(s.said(), "work order 77-1");
    // A label the plan's pattern refuses changes nothing, and says why.
    at = type_text(t, 9, "short", at + 1'000'000, 2'000);
    EXPECT_EQ(s.said(), "refused: serial \u201Cshort\u201D refused: it does not match "
                        "^[A-Z0-9]{8,16}$");
    EXPECT_EQ(t.identity().serial(), "AB12CD34");

    s.click(1);
    // A second keyboard typed by a hand (80 ms a key) is neither a scan nor the unit's.
    at = type_text(t, 10, "ZZ99ZZ99", at + 1'000'000, 80'000);
    EXPECT_EQ(t.identity().serial(), "AB12CD34");
    // Scanned while the unit runs: the next unit's.
    at = type_text(t, 9, "NEXT0001", at + 1'000'000, 2'000);
    EXPECT_EQ(s.said(), "serial NEXT0001 for the next unit");
    t.end_unit(unit_end::by_operator);
    s.click(1);
    t.end_unit(unit_end::by_operator);
    s.click(1); // a third unit nobody scanned
    t.end_unit(unit_end::by_operator);

    ASSERT_EQ(s.records.size(), 3u);
    EXPECT_EQ(s.records[0].unit_serial, "AB12CD34");
    EXPECT_EQ(s.records[0].operator_name, "Wang");
    EXPECT_EQ(s.records[0].work_order, "77-1");
    EXPECT_EQ(s.records[0].program_version, "9.9");
    EXPECT_EQ(s.records[0].outcome, unit_outcome::pass);
    EXPECT_EQ(s.records[0].figures.keys_pressed, 0) << "no scan is the unit's";
    EXPECT_EQ(s.records[1].unit_serial, "NEXT0001");
    EXPECT_EQ(s.records[2].unit_serial, "");
    EXPECT_EQ(s.records[2].outcome, unit_outcome::error);
    EXPECT_EQ(s.records[2].reasons, "no serial");
    EXPECT_EQ(s.records[2].operator_name, "Wang") << "kept until changed";
}

// A named unit that tested nothing (its buttons are dead) is recorded, never PASS, and its
// serial does not pass on to the next unit; the serial scanned meanwhile goes to the next.
TEST(unit_identity, a_named_unit_that_tested_nothing_keeps_its_serial_and_fails) {
    scan_station s("[mouse]\nbuttons = left\n");
    unit_tracker& t = *s.tracker;
    std::uint64_t at = type_text(t, 9, "UNIT-B", 1'000'000, 2'000);
    mouse_packet moved;
    moved.device = 2;
    moved.dx = 5;
    t.on_packet({0, moved});
    at = type_text(t, 9, "UNIT-C", at + 1'000'000, 2'000);
    t.end_unit(unit_end::by_operator);
    s.click(2); // the next unit, on the same cable
    t.end_unit(unit_end::by_operator);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[0].unit_serial, "UNIT-B");
    EXPECT_EQ(s.records[0].outcome, unit_outcome::fail);
    EXPECT_NE(s.records[0].reasons.find("nothing tested"), std::string::npos)
        << s.records[0].reasons;
    EXPECT_EQ(s.records[1].unit_serial, "UNIT-C");
    EXPECT_EQ(s.records[1].outcome, unit_outcome::pass);
}

// A keyboard under test typed fast stays the unit; a named scanner scans at any speed.
TEST(unit_identity, a_keyboard_under_test_is_no_scanner_and_a_named_one_always_is) {
    scan_station s("[keyboard]\nkeys = 0x1E\n", {}, {"05e0:1200"});
    unit_tracker& t = *s.tracker;
    t.on_packet(device_packet(3, 0x046d, 0xc31c, true));
    t.on_packet(key_of(3, 'Q', true, 500'000));
    t.on_packet(key_of(3, 'Q', false, 560'000));
    std::uint64_t at = type_text(t, 3, "asdf", 2'000'000, 5'000);
    EXPECT_FALSE(t.identity().last_event()) << "the unit's own keys";
    ASSERT_NE(t.device_under_test(), nullptr);
    EXPECT_EQ(t.device_under_test()->device, 3u);

    // A palm on the keyboard under test: keys together in one report, then Enter. No scan.
    at += 1'000'000;
    for (const std::uint16_t vkey : {std::uint16_t{'J'}, std::uint16_t{'K'}, std::uint16_t{'L'}})
        t.on_packet(key_of(3, vkey, true, at));
    t.on_packet(key_of(3, vk_return, true, at));
    for (const std::uint16_t vkey :
         {std::uint16_t{'J'}, std::uint16_t{'K'}, std::uint16_t{'L'}, vk_return})
        t.on_packet(key_of(3, vkey, false, at + 50'000));
    EXPECT_FALSE(t.identity().last_event()) << "keys pressed together are no scan";
    ASSERT_NE(t.device_under_test(), nullptr);

    t.on_packet(device_packet(4, 0x05e0, 0x1200, false));
    type_text(t, 4, "SLOW-1", at + 1'000'000, 200'000);
    EXPECT_EQ(t.identity().serial(), "SLOW-1");
    t.end_unit(unit_end::by_operator);
    ASSERT_EQ(s.records.size(), 1u);
    EXPECT_EQ(s.records[0].figures.keys_pressed, 10) << "Q, four letters, Enter, the palm's four";
    EXPECT_EQ(s.records[0].unit_serial, "SLOW-1");
}

// What people or scanners give as a serial, operator or work order.
TEST(unit_identity, entries_that_would_break_a_record_are_refused) {
    const struct {
        std::string text;
        bool refused;
    } cases[] = {
        {"SN-0001", false},
        {"王小明", false},
        {"O'Brien \"x\"; DROP TABLE units;--", false}, // stored as text, escaped where shown
        {"<b>bold</b>", false},
        {"", true},
        {std::string(10'000, 'A'), true},
        {std::string(max_entry_length, 'A'), false},
        {[] {
             std::string s;
             for (std::size_t i = 0; i < max_entry_length; ++i)
                 s += "王"; // characters, not bytes
             return s;
         }(),
         false},
        {std::string(max_entry_length + 1, 'A'), true},
        {"tab\there", true},
        {"bell\a", true},
        {"\xC2\x85next line", true}, // C1 control
        {"\xFF\xFE", true},          // no UTF-8
        {"\xE0\x80\xAF", true},      // overlong
    };
    for (const auto& c : cases)
        EXPECT_EQ(entry_problem(c.text).has_value(), c.refused) << c.text.substr(0, 40);
}
