// Reading keyboard.ini into the key table.
#pragma once

#include "config/ini_file.h"
#include "features/keyboard/key_table.h"

#include <string>

inline constexpr int max_layout_sections = 120;
inline constexpr const char* no_name_text = "@_NOSTR_";
// A layout of 120 keys is a few kilobytes; more is not a layout, and reading it would hold up
// the start.
inline constexpr std::size_t max_layout_bytes = 256 * 1024;
// Coordinates and sizes are kept within this, so that no sum of them leaves the int range.
inline constexpr int max_layout_coordinate = 32767;

// Fills the key table from the file (origin, keys packed in section order, extents); true when
// at least one key was loaded. The runtime fields of every record start at 0. A larger file is
// read up to max_layout_bytes, and standard error says so.
bool load_keyboard_layout(const ini_file& file, key_table& keys);
bool load_keyboard_layout(const std::string& path, key_table& keys);

// Moves the picture up, never above `top`, until it ends above `bottom` (the toolbar's top): a
// layout placed for one screen fits a lower one, 1280 x 720 among them. A picture that fits
// stays where its file put it.
void fit_keyboard_picture(key_table& keys, int top, int bottom);
