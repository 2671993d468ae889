// The widget registry: hash buckets, walk order, creation and the by-name setters.
#include "fake_window.h"
#include "widgets/pointer.h"
#include "widgets/ui_mgr.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Checks the widget registry through a ui_mgr whose owner is a fake window, which records redraw
// requests as rectangles. The fixture tests create widgets by name, call a setter or send a click,
// then compare fields, walk order or the recorded rectangles. Taking the rectangles also empties
// the record, so each later check sees just what followed it. The hash tests call registry_hash
// directly, and the image tests build their own ui_mgr with no window.
class registry : public ::testing::Test {
  protected:
    // The window is declared before ui, so it is built first and destroyed last, and the owner
    // pointer stays valid for as long as ui exists.
    registry() : ui() { ui.set_owner(&window); }
    fake_window window;
    ui_mgr ui;
};

TEST(registry_hash, places_the_set_up_widgets_in_their_buckets) {
    const std::pair<const char*, int> expected[] = {
        {"bt r", 9},        {"bt 5", 78},      {"bt 4", 79},     {"bt kb", 102},
        {"test list", 123}, {"bt close", 203}, {"keyscan", 293}, {"2.4G list", 326},
        {"bt track", 378},  {"xy", 404},       {"Report", 415},  {"bt m", 490},
        {"bt l", 491},
    };
    for (const auto& [name, bucket] : expected)
        EXPECT_EQ(registry_hash(name) % registry_buckets, static_cast<unsigned>(bucket)) << name;
}

TEST(registry_hash, samples_every_step_th_code_unit_of_long_names) {
    // 25 units: step 3, so units 0, 3, ..., 24 count and unit 1 does not.
    const std::string a = "abcdefghijklmnopqrstuvwxy";
    std::string b = a;
    b[1] = 'Z';
    EXPECT_EQ(registry_hash(a), registry_hash(b));
    // Unit 1 still differs here too, but the check above showed it has no effect, so a changed
    // hash can come only from unit 3.
    b[3] = 'Z';
    EXPECT_NE(registry_hash(a), registry_hash(b));
    // Chinese text hashes by its UTF-16 units, not by its UTF-8 bytes.
    EXPECT_EQ(registry_hash("\xE4\xB8\xAD"), (2166136261u * 16777619u) ^ 0x4E2Du);
}

TEST_F(registry, walks_buckets_in_order_and_each_chain_newest_first) {
    // The creation order is deliberately not the bucket order, which is 9, 78, 79, 404, 415, 491.
    // Each lamp's text repeats its name, so the walk can be read back from text.
    for (const char* name : {"bt l", "xy", "bt r", "Report", "bt 4", "bt 5"})
        ui.create_lamp(name, -1, 0, 0, 1, 1, 0, 0, name, "");
    std::vector<std::string> order;
    ui.for_each_widget([&](_UI_ITEM* w) { order.push_back(w->text); });
    EXPECT_EQ(order, (std::vector<std::string>{"bt r", "bt 5", "bt 4", "xy", "Report", "bt l"}));

    // Two names in one bucket: the newer comes first.
    std::string first, second;
    // Tries w0, w1 and so on until a name lands in the bucket of "xy"; filling second ends the
    // loop.
    for (int i = 0; second.empty(); ++i) {
        const std::string candidate = "w" + std::to_string(i);
        if (registry_hash(candidate) % registry_buckets == registry_hash("xy") % registry_buckets)
            second = candidate;
    }
    ui.create_lamp(second, -1, 0, 0, 1, 1, 0, 0, second, "");
    const auto layout = ui.registry_layout();
    // Layout entries pair a bucket number with a name. The first entry of bucket 404 is the head
    // of the chain, so "xy" has to be the entry right after it.
    const auto at =
        std::find_if(layout.begin(), layout.end(), [](const auto& e) { return e.first == 404; });
    ASSERT_NE(at, layout.end());
    EXPECT_EQ(at->second, second);
    EXPECT_EQ((at + 1)->second, "xy");
}

TEST_F(registry, a_second_widget_of_the_same_name_replaces_the_first_in_place) {
    _UI_ITEM* old_one = ui.create_lamp("bt l", -1, 0, 0, 1, 1, 0, 0, "old", "");
    _UI_ITEM* new_one = ui.create_label("bt l", -1, "new", 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, "");
    EXPECT_NE(old_one, new_one);
    EXPECT_EQ(ui.find_widget("bt l"), new_one);
    // One entry, not two: the new widget takes over the old one's place instead of joining the
    // chain in front of it.
    EXPECT_EQ(ui.registry_layout().size(), 1u);
    EXPECT_EQ(old_one->text, "old"); // still allocated
}

TEST_F(registry, setters_invalidate_as_specified_and_ignore_unknown_names) {
    _UI_ITEM* w = ui.create_lamp("bt l", -1, 10, 20, 50, 40, 0, 0, "L", "");
    EXPECT_EQ(window.invalid_count(), 0u) << "creation invalidates nothing";

    ui.set_widget_checked("bt l", 0);
    EXPECT_EQ(window.invalid_count(), 0u) << "unchanged checked state: no redraw";
    ui.set_widget_checked("bt l", 1);
    // A widget of 50 by 40 asks for 51 by 41, one pixel more each way.
    EXPECT_EQ(window.take_invalid(), (std::vector<gfx::rect>{{10, 20, 51, 41}}));

    ui.set_widget_text("bt l", "L");
    EXPECT_EQ(window.take_invalid().size(), 1u) << "same text still redraws";

    ui.set_widget_visible("bt l", 0);
    EXPECT_EQ(w->visible, 0);
    EXPECT_EQ(window.take_invalid().size(), 1u);

    EXPECT_EQ(ui.find_widget("test"), nullptr);
    ui.set_widget_text("test", "x");
    ui.set_widget_checked("test", 1);
    ui.set_widget_visible("test", 1);
    ui.set_widget_size("test", 1, 1);
    EXPECT_EQ(window.invalid_count(), 0u);
}

TEST_F(registry, set_widget_size_invalidates_the_new_area_and_counts_visible_rows) {
    _UI_ITEM* list = ui.create_widget(0, "list", widget_kind::list, 10, 160, "t", 2, 3, 1, 1, 0, 0,
                                      0, 0, "List");
    EXPECT_EQ(list->width, 100);
    EXPECT_EQ(list->height, 32);
    EXPECT_EQ(list->font_index, 9);
    // The row height must be set before the resize, since the resize works out the visible rows.
    // 250 / 36 is about 6.9, so a plain truncating division would give 6, not 7.
    list->row_height = 36;
    ui.set_widget_size("list", 600, 250);
    EXPECT_EQ(list->visible_rows, 7);
    // Unlike the checked setter, a resize reports exactly the new width and height, without the
    // extra pixel.
    EXPECT_EQ(window.take_invalid(), (std::vector<gfx::rect>{{10, 160, 600, 250}}));
}

TEST_F(registry, select_in_group_checks_the_target_and_clears_its_group) {
    // The last argument but one is the group: a and b share group 1, c is in group 2, and d has 0,
    // which means no group.
    _UI_ITEM* a = ui.create_toggle("a", -1, 0, 0, 10, 10, "a", 0, 0, 1, 0);
    _UI_ITEM* b = ui.create_toggle("b", -1, 0, 0, 10, 10, "b", 0, 0, 1, 0);
    _UI_ITEM* c = ui.create_toggle("c", -1, 0, 0, 10, 10, "c", 0, 0, 2, 0);
    _UI_ITEM* loner = ui.create_toggle("d", -1, 0, 0, 10, 10, "d", 0, 0, 0, 0);
    b->checked = 1;
    c->checked = 1;
    ui.select_in_group(a);
    EXPECT_EQ(a->checked, 1);
    EXPECT_EQ(b->checked, 0);
    EXPECT_EQ(c->checked, 1) << "another group is left alone";

    ui.select_in_group(loner);
    EXPECT_EQ(loner->checked, 1);
    EXPECT_EQ(a->checked, 1) << "group 0 changes no other toggle";
    // Passes if it simply returns: a null target must be accepted.
    ui.select_in_group(nullptr);
}

// What a made widget does, not how its fields start: a toggle sends its own command when
// clicked, a lamp (which the mouse under test lights) sends none and stays enabled.
TEST_F(registry, a_toggle_sends_its_command_and_a_lamp_none) {
    _UI_ITEM* t = ui.create_toggle("t", -1, 10, 10, 100, 40, "T", 0xFFFFFFFF, 0, 7, 9);
    _UI_ITEM* l = ui.create_lamp("l", -1, 10, 100, 100, 40, 5, 6, "L", "");
    EXPECT_EQ(t->kind, widget_kind::toggle);
    // The argument used as the group in the test above is read back from font_index, so for a
    // toggle this field holds the group and not a font.
    EXPECT_EQ(t->font_index, 7);
    std::vector<std::pair<_UI_ITEM*, int>> sent;
    pointer_input input{ui, [&](int, _UI_ITEM* w, int c) { sent.emplace_back(w, c); }};
    const auto click = [&](int x, int y) {
        // The events carry no coordinates, so the cursor must be placed before the press and the
        // release.
        window.cursor = {x, y};
        input.on_pointer_event(1, 1, 1);
        input.on_pointer_event(1, 0, 1);
    };
    click(50, 30);
    // Stops the test here if nothing was sent, because back() on an empty vector is undefined.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), std::make_pair(t, 9));
    sent.clear();
    click(50, 120);
    // Calls with a negative command may still arrive; only a value of 0 or more counts as a
    // command.
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const auto& s) { return s.second >= 0; }))
        << "a lamp sends no command";
    EXPECT_TRUE(l->enabled);
}

TEST(registry_images, a_missing_or_broken_png_gives_no_image) {
    // Begins like a PNG signature and then breaks off. It is static so that the lambda can use it
    // without a capture and the returned span stays valid after the call.
    static const std::uint8_t garbage[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    ui_mgr::options o;
    o.pngs = [](int id) -> std::span<const std::uint8_t> {
        if (id == 1)
            return garbage;
        return {};
    };
    ui_mgr ui(std::move(o));
    EXPECT_EQ(ui.load_png_resource(1), nullptr);
    EXPECT_EQ(ui.load_png_resource(2), nullptr);
    _UI_ITEM* t = ui.create_toggle("t", -1, 0, 0, 10, 10, "t", 0, 1, 0, 0);
    EXPECT_EQ(t->images[0], nullptr);
    _UI_ITEM* w = ui.create_widget(1, "w", 4, 0, 0, "", 0, 0, 1, 1, 0, 0, 0, 0, "");
    EXPECT_EQ(w->width, 100) << "no image: the size of a widget without one";
}

TEST(registry_images, the_embedded_artwork_decodes_at_its_sizes) {
    ui_mgr ui;
    // Picture 149, at 458 by 417, is the size the render tests count back from the bottom right
    // corner.
    const std::tuple<int, int, int> sizes[] = {{128, 48, 48}, {139, 32, 32}, {140, 16, 16},
                                               {143, 48, 48}, {144, 32, 32}, {149, 458, 417}};
    for (const auto& [id, w, h] : sizes) {
        const gfx::image* img = ui.load_png_resource(id);
        ASSERT_NE(img, nullptr) << id;
        EXPECT_EQ(img->width(), w) << id;
        EXPECT_EQ(img->height(), h) << id;
    }
}

} // namespace
