// The controls that reach the device pages, the scanning notice, and device arrivals.
#include "hid_sim.h"
#include "render_support.h"

#include <atomic>

namespace {

struct device_window : ::testing::Test {
    device_window() : ui(), dlg(ui, keys, exe_dir) {
        rx = bus.add(std::make_shared<sim::receiver>("/dev/hidraw3|vid_1d57&pid_fa61&mi_01"));
        mouse = bus.add(
            std::make_shared<sim::wired_mouse>("/dev/hidraw1|vid_1d57&pid_fa60&MI_00", 0x4000, 7));
        CQuorDlg::environment env;
        env.executable_path = TESTAP_TEST_DATA "/testap";
        env.start_threads = false;
        env.devices = &devices;
        env.listener = &listener;
        listener.connect([this](int page, int) {
            pages.push_back(page);
            return true;
        });
        dlg.OnInitDialog(window, env);
    }
    _UI_ITEM* w(const char* name) { return ui.find_widget(name); }

    fake_window window;
    key_table keys;
    std::string exe_dir;
    ui_mgr ui;
    sim::bus bus;
    sim::clock clock;
    std::shared_ptr<sim::receiver> rx;
    std::shared_ptr<sim::wired_mouse> mouse;
    gmlib wired{bus, clock};
    gm_rx_lib receivers{bus, clock};
    ezb reports{bus, clock};
    device_access devices{wired, receivers, reports};
    maker_listener listener{ui, bus};
    std::vector<int> pages;
    CQuorDlg dlg;
};

TEST_F(device_window, the_toolbar_carries_the_page_toggles) {
    ASSERT_NE(w("bt plugin"), nullptr);
    ASSERT_NE(w("bt dev list"), nullptr);
    EXPECT_EQ(w("bt plugin")->command, 12);
    EXPECT_EQ(w("bt dev list")->command, 13);
    EXPECT_EQ(w("bt plugin")->toggles, 1);
    EXPECT_NE(w("bt plugin")->images[0], nullptr);
    EXPECT_EQ(w("mouse list")->page, 4);
    EXPECT_EQ(w("mouse list")->command, 5);
    EXPECT_EQ(pages, (std::vector<int>{0xFF03, 0xFF12})) << "the set-up's two vendor pages";
}

// The device list is read on the devices' thread: the notice shows at once, the mouse test
// goes on meanwhile, and the rows come with the answers.
TEST_F(device_window, device_list_toggle_shows_the_notice_then_the_rows_on_page_4) {
    std::atomic<bool> release{false};
    rx->hold_answers = &release; // the receiver takes its time
    w("bt dev list")->checked = 1;
    dlg.dispatch_command(0, w("bt dev list"), 13);
    EXPECT_TRUE(dlg.scanning_box().shown());
    EXPECT_EQ(ui.current_page(), 4);
    // While the devices answer, movement is counted as ever.
    dlg.on_raw_input({1000, mouse_packet{7, 0, 0, 0, 5, 3}});
    dlg.on_input_batch_end();
    EXPECT_EQ(dlg.mouse().counters.move_total_x, 5) << "the window waited for the devices";
    EXPECT_TRUE(w("mouse list")->rows.empty());
    release = true;
    dlg.finish_device_questions();
    EXPECT_FALSE(dlg.scanning_box().shown());
    ASSERT_EQ(w("mouse list")->rows.size(), 2u);
    EXPECT_TRUE(w("mouse list")->rows[0].text.starts_with("QM16"));

    // Double-clicking the receiver row starts pairing and returns to page 0.
    w("mouse list")->selected_row = 1;
    dlg.dispatch_command(4, w("mouse list"), 5);
    dlg.finish_device_questions();
    EXPECT_EQ(rx->pairings, (std::vector<std::uint8_t>{100}));
    EXPECT_EQ(ui.current_page(), 0);

    w("bt dev list")->checked = 0;
    dlg.dispatch_command(0, w("bt dev list"), 13);
    EXPECT_EQ(ui.current_page(), 0);
}

// The scanning notice stands above the list it is filling, on page 3 as on page 4.
TEST_F(device_window, the_scanning_notice_is_drawn_over_the_receiver_list) {
    _UI_ITEM* modes = w("test list");
    modes->selected_row = 2; // "2.4G Mouse Paring"
    ui.set_current_page(2);
    dlg.dispatch_command(4, modes, 3);
    EXPECT_EQ(ui.current_page(), 3);
    const gfx::rect all{0, 0, 1024, 768};
    const gfx::argb p = dlg.on_paint(std::span(&all, 1)).pixel(512, 384 - 30);
    EXPECT_LT((p >> 16) & 0xFF, 0x40u) << std::hex << p << ": the list shows through";
    EXPECT_GT(p & 0xFF, (p >> 16) & 0xFF) << std::hex << p << ": not the notice's blue";
    dlg.finish_device_questions();
}

// The shown list follows the devices as they come and go, once per tick however many
// interfaces arrive, and keeps the selected row while it is there.
TEST_F(device_window, the_shown_list_follows_arrivals_and_departures) {
    w("bt dev list")->checked = 1;
    dlg.dispatch_command(0, w("bt dev list"), 13);
    dlg.finish_device_questions();
    ASSERT_EQ(w("mouse list")->rows.size(), 2u);
    w("mouse list")->selected_row = 1; // the receiver
    auto second = bus.add(
        std::make_shared<sim::wired_mouse>("/dev/hidraw8|vid_1d57&pid_fa60&mi_00", 0x2000, 9));
    // A list read scans the three families once each.
    const auto scans = [&] { return bus.enumerations.load() / 3; };
    dlg.on_raw_input({0, device_arrival{second->info.path}});
    dlg.on_raw_input({0, device_arrival{"/dev/hidraw8|vid_1d57&pid_fa60&mi_01&col01"}});
    dlg.finish_device_questions();
    const int before = scans();
    EXPECT_EQ(w("mouse list")->rows.size(), 2u) << "not before the tick";
    dlg.on_timer();
    dlg.on_timer();
    dlg.finish_device_questions();
    EXPECT_EQ(scans() - before, 1) << "one rebuild for both interfaces";
    ASSERT_EQ(w("mouse list")->rows.size(), 3u);
    const int selected = w("mouse list")->selected_row;
    EXPECT_EQ(w("mouse list")->rows[static_cast<std::size_t>(selected)].text2, rx->info.path)
        << "the receiver stays selected";

    second->unplugged = true;
    dlg.on_raw_input({0, device_arrival{"/dev/hidraw8", true}});
    dlg.on_timer();
    dlg.finish_device_questions();
    EXPECT_EQ(w("mouse list")->rows.size(), 2u);

    // On the main page nothing is rebuilt.
    w("bt dev list")->checked = 0;
    dlg.dispatch_command(0, w("bt dev list"), 13);
    second->unplugged = false;
    const int shown = scans();
    dlg.on_raw_input({0, device_arrival{second->info.path}});
    dlg.on_timer();
    dlg.finish_device_questions();
    EXPECT_EQ(scans(), shown);
}

TEST_F(device_window, modes_lead_to_the_receiver_list_and_pairing) {
    w("bt plugin")->checked = 1;
    dlg.dispatch_command(0, w("bt plugin"), 12);
    EXPECT_EQ(ui.current_page(), 2);
    _UI_ITEM* modes = w("test list");
    modes->selected_row = 2; // "2.4G Mouse Paring"
    dlg.dispatch_command(4, modes, 3);
    dlg.finish_device_questions();
    EXPECT_EQ(ui.current_page(), 3);
    EXPECT_EQ(w("bt plugin")->checked, 0);
    ASSERT_EQ(w("2.4G list")->rows.size(), 2u);
    w("2.4G list")->selected_row = 1;
    dlg.dispatch_command(4, w("2.4G list"), 4);
    dlg.finish_device_questions();
    EXPECT_EQ(rx->pairings.size(), 1u);
    EXPECT_EQ(ui.current_page(), 0);
    EXPECT_EQ(dlg.notice().text, "pairing: press the mouse's connect button");
    EXPECT_GT(dlg.notice().countdown, 0);
    // A receiver that stopped answering: the notice says so.
    rx->never_answer = true;
    ui.set_current_page(3);
    dlg.dispatch_command(4, w("2.4G list"), 4);
    dlg.finish_device_questions();
    EXPECT_EQ(dlg.notice().text, "pairing failed: no answer");
    // An empty selection does nothing.
    ui.set_current_page(3);
    w("2.4G list")->selected_row = 5;
    dlg.dispatch_command(4, w("2.4G list"), 4);
    EXPECT_EQ(ui.current_page(), 3);
}

TEST_F(device_window, arrivals_reach_the_listener_and_mi_00_asks_for_two_strings) {
    auto vendor = std::make_shared<sim::model>();
    vendor->info = {
        "/dev/hidraw5|vid_1d57&pid_fa62&mi_01&col02", 0xFF05, 1, 9, 9, 0, 1, 2, {}, false};
    bus.add(vendor);
    const struct {
        std::string path;
        int string_opens;
    } arrivals[] = {{vendor->info.path, 0}, {mouse->info.path, 2}, {"mi_00/dev/x", 0}};
    for (const auto& a : arrivals) {
        const int before = mouse->opens;
        dlg.on_raw_input({0, device_arrival{a.path}});
        dlg.finish_device_questions();
        EXPECT_EQ(mouse->opens - before, a.path == mouse->info.path ? 1 + a.string_opens : 0)
            << a.path;
    }
    EXPECT_EQ(pages.back(), 0xFF05);
    EXPECT_NE(listener.log().find("[add listen] Usage Page: FF05"), std::string::npos);
}

} // namespace
