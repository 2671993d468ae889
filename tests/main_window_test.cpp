// The main window's set-up, message routing and command dispatcher.
#include "app/command_line.h"
#include "render_support.h"
#include "test_files.h"

namespace {

// Each case builds its own window with one language id and reads the captions back. The ids 3076,
// 1028 and 2052 all give the same Chinese texts, while 1041 gets the English ones just as 1033
// does. The row text is checked for every id because it must not follow the language.
TEST(setup, creates_the_inventory_in_english_or_chinese) {
    struct lang_case {
        int id;
        const char* quit;
        const char* mode_title;
    };
    for (const auto& c : {lang_case{1033, "Quit", "Mode"}, lang_case{3076, "結束", "功能列表"},
                          lang_case{1028, "結束", "功能列表"}, lang_case{2052, "結束", "功能列表"},
                          lang_case{1041, "Quit", "Mode"}}) {
        painted_window pw(1024, 768, c.id);
        EXPECT_EQ(pw.ui.widget_text("bt close"), c.quit) << c.id;
        EXPECT_EQ(pw.ui.widget_text("test list"), c.mode_title) << c.id;
        // Rows are the same in both languages.
        EXPECT_EQ(pw.ui.find_widget("test list")->rows[2].text, "2.4G Mouse Paring");
    }
}

// The registry is walked once and its names are split in two: those listed in set_up keep the
// order of the walk, the rest are gathered apart. "TAP crew" is left out of both. A widget under a
// new name lands in the second group and fails the test until it is listed there.
TEST(setup, registry_holds_the_widgets_in_bucket_order) {
    painted_window pw(1024, 768);
    // The order of this list is itself the expectation, since the two vectors are compared element
    // by element. The same widgets in another order fail, and so does a name that turns up twice.
    const std::vector<std::string> set_up{
        "bt r",      "bt 5",     "bt 4", "bt kb",  "test list", "bt close", "keyscan",
        "2.4G list", "bt track", "xy",   "Report", "bt m",      "bt l"};
    std::vector<std::string> names, added;
    for (const auto& [bucket, name] : pw.ui.registry_layout()) {
        if (std::find(set_up.begin(), set_up.end(), name) != set_up.end())
            names.push_back(name);
        else if (name != "TAP crew")
            added.push_back(name);
    }
    EXPECT_EQ(names, set_up);
    // Sorting takes the bucket order out of the second comparison, so these widgets may sit
    // anywhere in the registry as long as exactly these six are there.
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<std::string>{"bt dev list", "bt log", "bt plugin", "bt timing",
                                               "lost", "mouse list"}));
}

// On every screen: the rate centred at the top, Quit in the top right corner, the toolbar along
// the bottom, the lists between them across the screen, and each on its own page.
TEST(setup, places_the_widgets_by_the_edges_of_any_screen) {
    for (const gfx::point size :
         {gfx::point{1024, 768}, gfx::point{1280, 1024}, gfx::point{1920, 1080}}) {
        painted_window pw(size.x, size.y);
        auto rect_of = [&](const char* name) {
            const _UI_ITEM* w = pw.ui.find_widget(name);
            return gfx::rect{w->x, w->y, w->width, w->height};
        };
        const gfx::rect report = rect_of("Report"), quit = rect_of("bt close");
        // The centre follows the middle of the screen but is held at 606 or more, which keeps the
        // rate clear of what stands to its left. At 1024 the half is 512, so 606 is used; at 1280
        // it is 640 and at 1920 it is 960.
        EXPECT_EQ(report.x + report.w / 2, std::max(size.x / 2, 466 + 140)) << size.x;
        // Nothing at the top covers anything else, down to 1024 x 768.
        std::vector<std::pair<std::string, gfx::rect>> top = {
            {"xy", rect_of("xy")},
            {"Report", report},
            {"lost", rect_of("lost")},
            {"bt close", quit},
            {"device", pw.dlg.unit_view().device_area()}};
        for (const char* lamp : {"bt l", "bt r", "bt m", "bt 4", "bt 5"}) {
            top.push_back({lamp, rect_of(lamp)});
            // The counters are read from arm's length on a full-HD screen.
            const int counters = pw.ui.find_widget(lamp)->font_index;
            // Of the three sizes only 1920 x 1080 gets here; on the other two the font of the
            // counters is left open.
            if (size.y >= 1080) {
                EXPECT_GE(font_table_faces[counters].pixel_size, 18) << lamp;
            }
        }
        // Starting b after a compares each pair once and no rectangle with itself. With the five
        // lamps added there are ten rectangles, so 45 pairs are checked for each screen.
        for (std::size_t a = 0; a < top.size(); ++a)
            for (std::size_t b = a + 1; b < top.size(); ++b)
                EXPECT_TRUE(gfx::intersect(top[a].second, top[b].second).empty())
                    << top[a].first << " and " << top[b].first << " overlap at " << size.x;
        EXPECT_EQ(quit.right(), size.x - 5) << size.x;
        for (const char* tool : {"bt track", "bt plugin", "bt dev list", "bt timing"}) {
            const gfx::rect r = rect_of(tool);
            EXPECT_EQ(r.bottom(), size.y - 4) << tool << " at " << size.x;
            EXPECT_LE(r.right(), size.x) << tool << " at " << size.x;
        }
        for (const char* list : {"2.4G list", "mouse list"}) {
            const gfx::rect r = rect_of(list);
            EXPECT_EQ(r.w, size.x - 20) << list;
            EXPECT_GT(r.y, report.bottom()) << list;
            EXPECT_LT(r.bottom(), rect_of("bt track").y) << list;
        }
        EXPECT_EQ(pw.ui.find_widget("2.4G list")->page, page_id::receivers);
        EXPECT_EQ(pw.ui.find_widget("mouse list")->page, page_id::devices);
        EXPECT_EQ(pw.ui.find_widget("test list")->page, page_id::modes);
        // The scan-code line sits 40 pixels above the top of the keyboard picture, so moving
        // keyboard_origin_y has to move this widget too.
        EXPECT_EQ(rect_of("keyscan").y + 40, pw.keys.keyboard_origin_y) << "above the picture";
        EXPECT_EQ(pw.ui.find_widget("keyscan")->visible, 0);
        EXPECT_EQ(pw.exe_dir, TESTAP_TEST_DATA "/");
    }
}

// The folder in this path does not exist, so no layout can be read from it. The toggle is then not
// created at all, while the scan-code line still is; code that looks up "bt kb" must therefore
// cope with nullptr. A y of -40 is the usual 40 pixels above an origin of 0.
TEST(setup, without_a_layout_file_there_is_no_keyboard_toggle) {
    painted_window pw(1024, 768, 1033, "/nonexistent/testap");
    EXPECT_EQ(pw.ui.find_widget("bt kb"), nullptr);
    const _UI_ITEM* keyscan = pw.ui.find_widget("keyscan");
    // This has to stop the test on failure, because the next lines read through the pointer.
    ASSERT_NE(keyscan, nullptr);
    EXPECT_EQ(keyscan->x, 0);
    EXPECT_EQ(keyscan->y, -40);
}

// The close request leaves the window open; the quit command is what sets quit_requested and ends
// the window, and it ends it once.
TEST(routing, a_close_request_does_nothing_until_the_program_quits) {
    painted_window pw(1024, 768);
    pw.dlg.on_close_request();
    EXPECT_EQ(pw.window.ended, 0);
    pw.dlg.dispatch_command(pointer_event::click, pw.ui.find_widget("bt close"), command_id::quit);
    EXPECT_EQ(pw.dlg.quit_requested, 1);
    EXPECT_EQ(pw.window.ended, 1);
}

TEST(routing, toggles_switch_track_marks_and_the_keyboard_view) {
    painted_window pw(1024, 768);
    _UI_ITEM* kb = pw.ui.find_widget("bt kb");
    _UI_ITEM* tr = pw.ui.find_widget("bt track");
    // The test sets the checked state by hand before it dispatches, since the command takes the
    // wanted state from the widget. The same command therefore shows the picture with 1 and hides
    // it with 0.
    kb->checked = 1;
    pw.dlg.dispatch_command(pointer_event::click, kb, command_id::keyboard_view);
    EXPECT_EQ(pw.dlg.keyboard().picture_shown, 1);
    EXPECT_EQ(pw.ui.find_widget("keyscan")->visible, 1);
    kb->checked = 0;
    // The areas collected so far are thrown away, so that one left by the first dispatch cannot
    // pass for the redraw asked for by the second.
    pw.window.take_invalid();
    pw.dlg.dispatch_command(pointer_event::click, kb, command_id::keyboard_view);
    EXPECT_EQ(pw.ui.find_widget("keyscan")->visible, 0);
    // The rectangle is 65536 pixels a side, larger than any screen used here, so it covers the
    // whole window without its size being known.
    EXPECT_EQ(pw.window.take_invalid().back(), (gfx::rect{0, 0, 1 << 16, 1 << 16}))
        << "the whole window is redrawn";

    tr->checked = 1;
    pw.dlg.dispatch_command(pointer_event::click, tr, command_id::track_marks);
    EXPECT_EQ(pw.dlg.mouse().track_marks, 1);
    // Without a widget these commands do nothing.
    pw.dlg.dispatch_command(pointer_event::click, nullptr, command_id::track_marks);
    // The marks are on and the picture is off at this point. Both staying as they are shows that a
    // missing widget is read neither as unchecked nor as a request to switch over.
    pw.dlg.dispatch_command(pointer_event::click, nullptr, command_id::keyboard_view);
    EXPECT_EQ(pw.dlg.mouse().track_marks, 1);
    EXPECT_EQ(pw.dlg.keyboard().picture_shown, 0);
}

// The keyboard picture and its scan-code line stay on the main page: a list page shows its rows
// clear of them, and they come back on return.
TEST(routing, the_keyboard_view_gives_way_to_the_other_pages) {
    // Each page command gets a window of its own, so no page or toggle state carries over from one
    // pass to the next.
    for (const int command :
         {command_id::plugin_page, command_id::device_list_page, command_id::timing_page}) {
        painted_window pw(1024, 768);
        _UI_ITEM* kb = pw.ui.find_widget("bt kb");
        kb->checked = 1;
        pw.dlg.dispatch_command(pointer_event::click, kb, command_id::keyboard_view);
        _UI_ITEM* page = nullptr;
        // The page's toggle is found by its command and kind instead of by name. The kind is
        // tested as well, so that another sort of widget carrying the same command is not taken;
        // if several toggles matched, the last one visited would be used.
        pw.ui.for_each_widget([&](_UI_ITEM* w) {
            if (w->command == command && w->kind == widget_kind::toggle)
                page = w;
        });
        ASSERT_NE(page, nullptr) << command;
        page->checked = 1;
        pw.dlg.dispatch_command(pointer_event::click, page, command);
        // Page 0 is the main page, so any other number means that the list page has taken over.
        EXPECT_NE(pw.ui.current_page(), 0) << command;
        EXPECT_EQ(pw.ui.find_widget("keyscan")->visible, 0) << command;
        EXPECT_EQ(pw.dlg.keyboard().picture_shown, 0) << command;
        // Unchecking the page's toggle and sending its command again leads back. The test leaves
        // the keyboard toggle checked throughout, so the picture has to return without a second
        // keyboard command.
        page->checked = 0;
        pw.dlg.dispatch_command(pointer_event::click, page, command);
        EXPECT_EQ(pw.ui.find_widget("keyscan")->visible, 1) << command;
        EXPECT_EQ(pw.dlg.keyboard().picture_shown, 1) << command;
    }
}

// The page is set to 2 so that the outcome can be told: a dispatch that acts on row 0 leads to
// page 0, and one that does nothing leaves 2. It has to be set again after the first dispatch,
// which has changed it.
TEST(routing, double_click_on_the_mode_list_shows_the_row_page) {
    painted_window pw(1024, 768);
    _UI_ITEM* list = pw.ui.find_widget("test list");
    pw.ui.set_current_page(2);
    list->selected_row = 0;
    pw.dlg.dispatch_command(pointer_event::double_click, list, command_id::mode_list);
    EXPECT_EQ(pw.ui.current_page(), 0);
    pw.ui.set_current_page(2);
    pw.dlg.dispatch_command(pointer_event::click, list, command_id::mode_list);
    EXPECT_EQ(pw.ui.current_page(), 2) << "a plain click on a list does nothing";
    pw.dlg.dispatch_command(pointer_event::double_click, pw.ui.find_widget("xy"),
                            command_id::mode_list);
    EXPECT_EQ(pw.ui.current_page(), 2) << "not a list";
    // The selected row may lie past the end of the list, so the handler has to check it against
    // the rows before it uses it.
    list->selected_row = 7;
    pw.dlg.dispatch_command(pointer_event::double_click, list, command_id::mode_list);
    EXPECT_EQ(pw.ui.current_page(), 2) << "no such row";
}

// The countdown drops by one with each timer call. From 150, the first 149 calls bring it to 1
// with the ball still at 600; the next brings it to 0, and that step moves the ball and clears
// both wheel counts.
TEST(routing, timer_returns_the_ball_and_clears_the_wheel_counts) {
    painted_window pw(1024, 768);
    mouse_test& mouse = pw.dlg.mouse();
    mouse.wheel_idle_countdown = 150;
    mouse.ball_x = 600;
    mouse.ball_y = 100;
    mouse.counters.wheel_count_w = 3;
    mouse.counters.wheel_count_t = -2;
    for (int i = 0; i < 149; ++i)
        pw.dlg.on_timer();
    EXPECT_EQ(mouse.ball_x, 600);
    // Emptying the collected areas here makes front() below the first area invalidated by the
    // deciding timer call, not one from the 149 before it.
    pw.window.take_invalid();
    pw.dlg.on_timer();
    EXPECT_EQ(mouse.wheel_idle_countdown, 0);
    // The resting place is 24 less than half the screen on both axes: 512 - 24 = 488 and 384 - 24
    // = 360.
    EXPECT_EQ(mouse.ball_x, 488);
    EXPECT_EQ(mouse.ball_y, 360);
    // The first area redrawn is the 50 x 50 square the ball has just left. Without it the old ball
    // would stay on the screen.
    EXPECT_EQ(pw.window.take_invalid().front(), (gfx::rect{600, 100, 50, 50}));
    EXPECT_NE(pw.ui.widget_text("xy").find("W:0      T:0"), std::string::npos);
    // One more call at 0 must not take the countdown to -1, nor start it again.
    pw.dlg.on_timer();
    EXPECT_EQ(mouse.wheel_idle_countdown, 0) << "stays at 0";
}

} // namespace

namespace {

// An input source whose start() gives the result chosen in the constructor and which delivers no
// packets itself. Whatever reaches the dialog in the test below is handed to it directly.
class fake_source final : public platform::input_source {
  public:
    explicit fake_source(bool opens) : opens_(opens) {}
    bool start(sink deliver) override {
        // This records whether the dialog passed a sink that can be called; an empty one would
        // leave started false. The sink is not kept.
        started = static_cast<bool>(deliver);
        return opens_;
    }
    void stop() override {}
    // The problem is reported whether or not the source opens. The opening case thus also shows
    // that one unreadable device raises no error box as long as start() succeeds.
    std::vector<std::string> problems() const override {
        return {"/dev/input/event3: Permission denied (install the project's udev rule)"};
    }
    bool started = false;

  private:
    bool opens_;
};

// Both outcomes of start() go through the same set-up. A failure is told in three places, the
// message box, standard error and the window itself, but it does not stop the widgets from being
// created.
TEST(setup, no_openable_input_device_shows_error_and_goes_on) {
    for (bool opens : {false, true}) {
        fake_window window;
        key_table keys;
        std::string exe_dir;
        ui_mgr ui;
        CQuorDlg dlg(ui, keys, exe_dir);
        fake_source source(opens);
        std::vector<std::string> boxes;
        CQuorDlg::environment env;
        env.executable_path = TESTAP_TEST_DATA "/testap";
        env.start_threads = false;
        env.input = &source;
        // Posted packets are dropped, so the packet handed to on_raw_input further down is the
        // only input the dialog gets.
        env.post = [](std::vector<raw_packet>& packets) { packets.clear(); };
        // The texts are collected instead of shown, so the number of boxes can be checked along
        // with their wording.
        env.message_box = [&](const std::string& text) { boxes.push_back(text); };
        ::testing::internal::CaptureStderr();
        dlg.OnInitDialog(window, env);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(source.started);
        EXPECT_NE(ui.find_widget("xy"), nullptr) << "the set-up goes on";
        if (opens) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_FALSE(dlg.input_error_box().shown());
            continue;
        }
        EXPECT_EQ(boxes, std::vector<std::string>{"error"});
        EXPECT_NE(err.find("event3: Permission denied"), std::string::npos) << err;
        // The window says it too, with the reason and the fix: no dialog helper needed.
        EXPECT_TRUE(dlg.input_error_box().shown());
        EXPECT_NE(dlg.input_error_box().text().find("event3: Permission denied (install"),
                  std::string::npos);
        const gfx::rect all{0, 0, 1024, 768};
        // The point sampled is 122, 459, which is 390 left of the middle of the 1024 x 768 screen
        // and 75 below it.
        const gfx::argb box = dlg.on_paint(std::span(&all, 1)).pixel(512 - 390, 384 + 75);
        // Shifting by 16 and masking leaves the red byte of the pixel. The test asks for more than
        // 0x50 instead of an exact shade, so the colour of the box can be tuned a little.
        EXPECT_GT((box >> 16) & 0xFF, 0x50u) << "the red box is drawn";
        // A device that speaks after all makes the message untrue: it goes.
        mouse_packet m;
        m.device = 1;
        dlg.on_raw_input({0, m});
        EXPECT_FALSE(dlg.input_error_box().shown());
    }
}

// The shipped keyboard picture on screens from 720 lines: no key under the toolbar, nor under
// the note of unreachable HID devices above it, nor over the labels at the top; the same after
// the screen changes to that size.
TEST(setup, the_keyboard_picture_stays_clear_of_the_toolbar_and_the_hid_note) {
    // Three sizes, with and without the note, opened directly or reached by a change, make twelve
    // windows. The changed ones start at 2560 x 1440 and shrink, so any position still worked out
    // for the larger screen shows up as an overlap.
    for (const auto& [w, h] : {std::pair{1280, 720}, {1366, 768}, {1920, 1080}})
        for (const bool problems : {false, true})
            for (const bool changed : {false, true}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << (problems ? " HID note" : "")
                                                << (changed ? " after a change" : ""));
                painted_window pw(changed ? 2560 : w, changed ? 1440 : h, 1033,
                                  TESTAP_SOURCE_DIR "/res/testap", [&](CQuorDlg::environment& env) {
                                      if (problems)
                                          env.hid_problems = {"/dev/hidraw2: Permission denied"};
                                  });
                if (changed)
                    pw.dlg.on_screen_changed(w, h);
                // An extent of 0 would mean that no picture was read, and the limits below could
                // then hold without proving anything.
                ASSERT_GT(pw.keys.keyboard_extent_h, 0) << "the shipped picture is read";
                const int bottom = pw.keys.keyboard_origin_y + pw.keys.keyboard_extent_h;
                EXPECT_LE(bottom, pw.ui.find_widget("bt track")->y);
                const _UI_ITEM* note = pw.ui.find_widget("hid note");
                // The note exists exactly when there are problems to tell, so its absence is
                // checked here as strictly as its presence.
                ASSERT_EQ(note != nullptr, problems);
                if (note) {
                    // From top to bottom come the picture, the note and the toolbar. They may
                    // touch but not overlap, hence "at most" and not "less than".
                    EXPECT_LE(bottom, note->y);
                    EXPECT_LE(note->y + note->height, pw.ui.find_widget("bt track")->y);
                }
                EXPECT_GE(pw.ui.find_widget("keyscan")->y, 100) << "below the top labels";
            }
}

TEST(setup, unreachable_hid_devices_are_named_above_the_toolbar) {
    for (const bool reachable : {true, false}) {
        fake_window window;
        key_table keys;
        std::string exe_dir;
        ui_mgr ui;
        CQuorDlg dlg(ui, keys, exe_dir);
        CQuorDlg::environment env;
        env.executable_path = TESTAP_TEST_DATA "/testap";
        env.start_threads = false;
        if (!reachable)
            env.hid_problems = {"/dev/hidraw2: Permission denied (install the udev rule)",
                                "/dev/bus/usb/001/004: no access"};
        ::testing::internal::CaptureStderr();
        dlg.OnInitDialog(window, env);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (reachable) {
            EXPECT_EQ(ui.find_widget("hid note"), nullptr) << "nothing to say, nothing shown";
            continue;
        }
        ASSERT_NE(ui.find_widget("hid note"), nullptr);
        // The note has room for the first problem in full and counts the rest: two problems give
        // "(and 1 more)". The ones merely counted can be read on standard error, as the next check
        // shows.
        EXPECT_EQ(ui.widget_text("hid note"),
                  "/dev/hidraw2: Permission denied (install the udev rule) (and 1 more)");
        EXPECT_NE(err.find("/dev/bus/usb/001/004: no access"), std::string::npos) << err;
    }
}

} // namespace

namespace {

// What one parse gives back. An empty exit means that the program goes on with line; a value is
// the code to end with, 0 after the help and 2 after a bad line.
struct parsed {
    std::optional<int> exit;
    command_line line;
    std::string out, err;
};

// The program's name goes in front as argv[0], and both output streams are captured around the
// call. args is taken by value, so the parser gets writable strings that last until it returns.
parsed parse(std::vector<std::string> args, const char* version = "1.2.3") {
    args.insert(args.begin(), "testap");
    std::vector<char*> argv;
    // The pointers are taken after the insert above, which may move the strings, and args is left
    // alone from here on.
    for (std::string& a : args)
        argv.push_back(a.data());
    parsed p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.exit = parse_command_line(static_cast<int>(argv.size()), argv.data(), p.line, "system note",
                                version);
    // Both captures are ended before returning, because GoogleTest allows one capture of a stream
    // at a time and the next call starts new ones.
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

} // namespace

// Options in any order, with their values after a blank or an '='; a bad line names the bad
// option and ends with code 2 before anything runs.
TEST(command_line, options_in_any_order_and_errors_that_name_the_option) {
    // Both spellings must fill the same fields. In the first, --json and --plot come before the
    // --analyze they belong to, so which options go together can be judged only once the whole
    // line has been read.
    for (const auto& args :
         {std::vector<std::string>{"--json", "--plot", "p.png", "--analyze", "r"},
          std::vector<std::string>{"--analyze=r", "--plot=p.png", "--json"}}) {
        const parsed p = parse(args);
        EXPECT_FALSE(p.exit) << p.err;
        EXPECT_TRUE(p.line.analyze);
        EXPECT_EQ(p.line.analysis.source, "r");
        EXPECT_TRUE(p.line.analysis.json);
        EXPECT_EQ(p.line.analysis.plot_path, "p.png");
    }
    const parsed replay =
        parse({"--fast", "--replay", "x.events", "--results", "postgresql://l/d"});
    EXPECT_FALSE(replay.exit);
    EXPECT_EQ(replay.line.run.replay_path, "x.events");
    // --fast is stored as speed 0, a value that --speed itself refuses because it wants a factor
    // above 0.
    EXPECT_EQ(replay.line.run.replay_speed, 0);
    EXPECT_EQ(replay.line.run.results_server, "postgresql://l/d");

    // Each row pairs a line with a part of the message it must cause. In the row with --seconds,
    // --analyze and --speed, the first is in order since --analyze follows it, so the one to be
    // named is --speed.
    const struct {
        std::vector<std::string> args;
        const char* said;
    } bad[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--replay"}, "--replay needs a value (FILE)"},
        {{"--json"}, "--json goes with --analyze"},
        {{"--seconds", "5", "--analyze", "r", "--speed", "2"}, "--speed goes with --replay"},
        {{"--replay", "x", "--speed", "fast"},
         "--speed needs a factor above 0, up to 1000, not "
         "'fast'"},
        {{"--analyze", "r", "--seconds", "0"}, "--seconds needs a time above 0"},
        {{"--since", "2026-01-01"},
         "--since goes with --results-export, --results-summary or --results-report"},
        {{"--list-devices=yes"}, "--list-devices takes no value"},
        {{"--lang", "fr"}, "--lang is en or zh_TW, not 'fr'"},
        {{"--config", "/nonexistent/testap"}, "--config needs a folder that exists"},
    };
    for (const auto& c : bad) {
        const parsed p = parse(c.args);
        // An empty optional does not equal 2, so a bad line that was let through fails here as
        // well.
        EXPECT_EQ(p.exit, 2) << c.said;
        EXPECT_NE(p.err.find(c.said), std::string::npos) << p.err;
        EXPECT_EQ(p.out, "") << c.said;
    }
}

// The help lists every option once, from the same table on both systems, then the system's note.
TEST(command_line, help_and_version) {
    // The help is asked for after a valid --replay x, and exit 0 shows that it wins over the
    // replay. Each option is searched for after a line break and two blanks, so a mention inside
    // another option's text does not count.
    const parsed help = parse({"--replay", "x", "--help"});
    EXPECT_EQ(help.exit, 0);
    for (const char* option :
         {"--replay FILE", "--speed X", "--fast", "--list-devices", "--analyze SOURCE",
          "--seconds S", "--json", "--plot OUT.png", "--results URL", "--results-export FILE",
          "--results-summary", "--results-report FILE.html", "--serial S", "--since YYYY-MM-DD",
          "--help", "--version"})
        EXPECT_NE(help.out.find("\n  " + std::string(option)), std::string::npos) << option;
    EXPECT_TRUE(help.out.ends_with("system note\n")) << help.out;
    // This walks the help line by line: end is the next line break, and end - at is the length
    // without it, at most 80. Nothing is missed after the last break, since the check above makes
    // the text end with one.
    for (std::size_t at = 0, end; (end = help.out.find('\n', at)) != std::string::npos;
         at = end + 1)
        EXPECT_LE(end - at, 80u) << help.out.substr(at, end - at);
    EXPECT_EQ(parse({"--version"}).out, "testap 1.2.3\n");
    // The commit line is made from the part of the version after the "g", which is itself left
    // out. A plain 1.2.3 has no such part and prints one line.
    EXPECT_EQ(parse({"--version"}, "1.2.3+412.g0123abcdef").out,
              "testap 1.2.3+412.g0123abcdef\nbuilt from commit 0123abcdef\n");
}

// Each settings file comes from the first folder that holds it: --config's, the user's, the
// program's, then the system's; a file found nowhere is looked for in the program's folder. A
// user's own file is never hidden by one beside the program (a source build's keyboard.ini).
TEST(settings_files, each_file_comes_from_the_first_folder_that_holds_it) {
    temp_folder root;
    for (const char* dir : {"config", "exe", "user", "data"})
        std::filesystem::create_directory(root.file(dir));
    // The files are empty because the search depends on whether a file is there, not on what it
    // says.
    for (const char* file :
         {"config/testplan.ini", "exe/testplan.ini", "user/testap.ini", "exe/testap.ini",
          "data/testap.ini", "exe/keyboard.ini", "data/keyboard.ini", "data/only-here.ini"})
        root.write(file, "");
    std::filesystem::create_directory(root.file("user/keyboard.ini")); // a folder is no file
    // The first two folders end in a slash and the last does not, yet all of them must give
    // well-formed paths such as data/only-here.ini.
    const std::vector<std::string> folders = {root.file("user/"), root.file("exe/"),
                                              root.file("data")};
    const settings_files s(root.file("config"), root.file("exe/"), folders);
    EXPECT_EQ(s.find("testplan.ini"), root.file("config/testplan.ini"));
    EXPECT_EQ(s.find("testap.ini"), root.file("user/testap.ini"));
    EXPECT_EQ(s.find("keyboard.ini"), root.file("exe/keyboard.ini"));
    EXPECT_EQ(s.find("only-here.ini"), root.file("data/only-here.ini"));
    // A file found nowhere still gets a path, in the program's folder, so a path from find() does
    // not prove that the file exists. found() is the call that tells the two apart.
    EXPECT_EQ(s.find("missing.ini"), root.file("exe/missing.ini"));
    EXPECT_TRUE(s.found("keyboard.ini"));
    EXPECT_FALSE(s.found("missing.ini"));
    // Without --config the user's plan comes before the program's.
    root.write("user/testplan.ini", "[mouse]\nbuttons = left\n");
    // An empty first argument stands for no --config. The plan beside the program is still there,
    // so this also shows the user's folder going first.
    EXPECT_EQ(settings_files("", root.file("exe/"), folders).find("testplan.ini"),
              root.file("user/testplan.ini"));
    // The window reads its plan where the settings say, wherever the program lies.
    for (const char* exe : {"exe/", "data/"}) {
        // The program's folder changes between the passes while the folders searched stay the
        // same. The plan's path must therefore come from env.settings and not from the
        // executable's path.
        painted_window pw(1024, 768, 1033, root.file(exe) + "testap",
                          [&](CQuorDlg::environment& env) {
                              env.settings = settings_files("", root.file(exe), folders);
                          });
        EXPECT_EQ(pw.dlg.test_plan_file().path(), root.file("user/testplan.ini")) << exe;
    }
}

// What testap.ini says that the program does not read is named with its file and line, on
// standard error and in the window: a misspelt key, a section it has no use for, a value of the
// wrong kind; every setting spelt right passes, and every one misspelt is named.
TEST(station_settings, unknown_settings_and_values_are_named_in_the_window) {
    temp_folder folder;
    folder.write("testap.ini", "[timing]\nchater_ms = 8\npause_ms = 300\n\n[bogus]\nx = 1\n\n"
                               "[station]\nsound = maybe\n\n[jig]\nname = J1\n"
                               "calibration_due = someday\n");
    testing::internal::CaptureStderr();
    const station_config config = read_station_config(folder.file("testap.ini"), "");
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string file = folder.file("testap.ini");
    const std::vector<std::string> expected = {
        file + " line 2: [timing] has no setting 'chater_ms': it is ignored",
        file + " line 6: no section [bogus] is read: 'x' is ignored",
        file + " line 13: [jig] calibration_due is a date as YYYY-MM-DD, not 'someday': the "
               "jig's units are ERROR until it is",
        file + " line 9: sound = 'maybe' is on or off: on is used",
    };
    EXPECT_EQ(config.problems, expected);
    for (const std::string& p : expected)
        EXPECT_NE(said.find(p), std::string::npos) << p;
    EXPECT_TRUE(config.sound);
    // The good setting right below the misspelt one is still taken, so one bad line does not spoil
    // its section.
    EXPECT_EQ(config.switches.pause_ms, 300);

    painted_window pw(1280, 720, 1033, TESTAP_TEST_DATA "/testap",
                      [&](CQuorDlg::environment& env) { env.station = config; });
    // Four problems give the first in full and "(and 3 more)".
    EXPECT_EQ(pw.dlg.unit_view().settings_line(), "settings: " + expected[0] + " (and 3 more)");
    const gfx::rect line = pw.dlg.unit_view().settings_problem_area();
    const gfx::surface& shown = pw.paint_all();
    int red = 0;
    for (int x = line.x; x < line.right(); x += 2)
        red += ((shown.pixel(x, line.y + 2) >> 16) & 0xFF) > 0x60 ? 1 : 0;
    EXPECT_GT(red, line.w / 4) << "the line in red";

    // Each setting spelt right is taken; spelt with one letter dropped, it is named.
    const std::pair<const char*, const char*> settings[] = {
        {"timing", "chatter_ms"},
        {"timing", "wheel_bounce_ms"},
        {"timing", "pause_ms"},
        {"results", "station"},
        {"results", "file"},
        {"results", "server"},
        {"station", "devices"},
        {"station", "sound"},
        {"station", "scanner"},
        {"station", "operator_prefix"},
        {"station", "work_order_prefix"},
        {"jig", "name"},
    };
    for (const auto& [section, key] : settings)
        for (std::size_t drop = 0; drop <= std::string_view(key).size(); ++drop) {
            std::string spelt = key;
            if (drop < spelt.size())
                spelt.erase(drop, 1);
            folder.write("testap.ini", "[" + std::string(section) + "]\n" + spelt + " = 1\n");
            testing::internal::CaptureStderr();
            const station_config c = read_station_config(folder.file("testap.ini"), "");
            // The text is not needed, but the capture has to be ended before the next pass can
            // start another.
            testing::internal::GetCapturedStderr();
            // Only the message for an unknown setting counts here. The value 1 may suit some
            // settings badly, and a complaint about that must not be taken for a misspelt name.
            const bool named = std::any_of(c.problems.begin(), c.problems.end(), [&](auto& p) {
                return p.find("'" + spelt + "': it is ignored") != std::string::npos;
            });
            EXPECT_EQ(named, spelt != key) << section << " " << spelt;
        }
}

// A setting that is no whole number in range is named with its line, and the default is used;
// a settings file past its size limit is read only up to it.
TEST(station_settings, bad_values_are_named_and_the_default_used) {
    temp_folder folder;
    // 4294967311 is 2^32 + 15, so cut down to 32 bits it would become 15, the same as the default.
    // The value used could not show that mistake; the message naming the line does.
    const struct {
        const char* value;
        int used;
        bool named;
    } cases[] = {{"8", 8, false},   {" 1000 ", 1000, false},  {"abc", 15, true}, {"-5", 15, true},
                 {"1e9", 15, true}, {"4294967311", 15, true}, {"0", 15, true}};
    for (const auto& c : cases) {
        folder.write("testap.ini",
                     std::string("[results]\nstation = s\n\n[timing]\nchatter_ms = ") + c.value +
                         "\n");
        testing::internal::CaptureStderr();
        const station_config config = read_station_config(folder.file("testap.ini"), "");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(config.switches.chatter_ms, c.used) << c.value;
        EXPECT_EQ(said.find("testap.ini line 5: chatter_ms = '") != std::string::npos, c.named)
            << said;
    }
    // A relative results file lies beside the settings that name it, wherever the program
    // was started from.
    folder.write("testap.ini", "[results]\nfile = records/line.db\n");
    EXPECT_EQ(read_station_config(folder.file("testap.ini"), "").results_file,
              folder.file("records/line.db"));
    // The same path must come out when the settings file is first looked up through
    // settings_files, so both ways to the results file agree.
    EXPECT_EQ(results_file(settings_files("", folder.path + "/", {})),
              folder.file("records/line.db"));
    std::string huge = "[results]\nstation = big\n";
    // The filler takes the file 100 bytes past the limit. The station's name stands at the very
    // start, so it is still read although the rest is cut off.
    huge.resize(max_settings_bytes + 100, ';');
    folder.write("testap.ini", huge);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_station_config(folder.file("testap.ini"), "").station, "big");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("only its start is read"),
              std::string::npos);
}
