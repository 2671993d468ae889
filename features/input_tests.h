// The mouse and keyboard tests: the handler of every raw packet, the keyboard test and the
// reset of both.
#pragma once

#include "features/mouse_test.h"
#include "features/report_rate.h"
#include "platform/raw_input.h"
#include "widgets/key_table.h"
#include "widgets/pointer.h"
#include "widgets/scene.h"
#include "widgets/ui_mgr.h"

#include <functional>
#include <string>

inline constexpr int wheel_idle_ticks = 150;
inline constexpr int ball_box = 50;
inline constexpr const char* keyscan_format = "Scancode: 0x%X ,  Max. multi-keys: %d";

// What a packet can reach besides the widgets and the scene.
struct input_links {
    platform::window_host* window = nullptr;
    pointer_input* pointer = nullptr;
    std::function<void()> quit; // as the Quit button
};

class input_tests {
  public:
    input_tests(ui_mgr& ui, scene& sc, key_table& keys, report_ring& ring)
        : ui_(ui), scene_(sc), keys_(keys), ring_(ring) {}

    void connect(input_links links) { links_ = std::move(links); }

    void on_raw_input(const raw_packet& packet);
    void on_key_input(const key_packet& key);
    void reset_tests();
    void update_counters_text();

    mouse_counters counters;
    int button_mask = 0;
    int chord_seen = 0;
    std::uint32_t last_scan_code = 0;
    int max_chord = 0;

  private:
    void on_mouse(const mouse_packet& m, std::uint32_t t);
    void on_keyboard(const key_packet& k);
    void on_hid(const hid_packet& h);
    void apply_buttons(std::uint16_t flags);
    void wheel_step(bool horizontal, int notches);
    void track_alt(const key_packet& k);

    ui_mgr& ui_;
    scene& scene_;
    key_table& keys_;
    report_ring& ring_;
    input_links links_;
    bool left_alt_ = false, right_alt_ = false;
};

// The scan code of a key packet in the layout file's encoding: make code, | 0xE000 for E0,
// | 0xE100 for E1; the Pause key's make code becomes 0xC5.
std::uint32_t scan_code_of(const key_packet& k);
