// The window's pages and its toolbar along the bottom, written once: the command numbers the
// widgets carry, the pages, and one row per toolbar button, from which the toolbar is made and
// a click on a page button shows its page (the other page buttons released).
#pragma once

#include "common/texts.h"
#include "features/line/station_log_page.h"
#include "features/timing/timing_page.h"
#include "res/resources.h"

#include <span>

// Command numbers the widgets carry.
namespace command_id {
inline constexpr int quit = 1;
inline constexpr int mode_list = 3;
inline constexpr int receiver_list = 4;
inline constexpr int mouse_list = 5;
inline constexpr int track_marks = 10;
inline constexpr int keyboard_view = 11;
inline constexpr int plugin_page = 12;
inline constexpr int device_list_page = 13;
inline constexpr int timing_page = 14;
inline constexpr int log_page = 15;
} // namespace command_id

// The window's pages: the widgets of page -1 show on all of them.
namespace page_id {
inline constexpr int main = 0;
inline constexpr int modes = 2;     // the mode list
inline constexpr int receivers = 3; // the receivers and wireless mice, for pairing
inline constexpr int devices = 4;   // every device of the maker
inline constexpr int timing = timing_page::page;
inline constexpr int log = station_log_page::page; // the station's log
} // namespace page_id

struct toolbar_button {
    const char* widget;  // its name in the registry
    const char* caption; // in the catalogue
    int icon;
    int group;
    int command;
    // Shown while the button is pressed (the main page when it is released); -1 for a view
    // of the main page that the button turns on and off.
    int page;
};

// From the left, each in a slot of its own.
inline constexpr toolbar_button toolbar_buttons[] = {
    {"bt track", N_("Track"), res::track_icon, 1, command_id::track_marks, -1},
    {"bt kb", N_("Keyboard"), res::key_caps_icon, 2, command_id::keyboard_view, -1},
    {"bt plugin", N_("Modes"), res::receiver_icon, 3, command_id::plugin_page, page_id::modes},
    {"bt dev list", N_("Devices"), res::list_icon, 4, command_id::device_list_page,
     page_id::devices},
    {"bt timing", N_("Timing"), res::track_icon, 5, command_id::timing_page, page_id::timing},
    {"bt log", N_("Log"), res::list_icon, 5, command_id::log_page, page_id::log},
};

// The button that carries `command`; null for none.
constexpr const toolbar_button* toolbar_button_of(int command) {
    for (const toolbar_button& b : toolbar_buttons)
        if (b.command == command)
            return &b;
    return nullptr;
}

// Where a button's slot begins, and how wide and high it is.
inline constexpr int toolbar_slot = 150, toolbar_button_w = 140, toolbar_button_h = 36;
