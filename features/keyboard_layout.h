// Reading keyboard.ini into the key table.
#pragma once

#include "features/ini_file.h"
#include "features/key_table.h"

#include <string>

inline constexpr int max_layout_sections = 120;
inline constexpr const char* no_name_text = "@_NOSTR_";

// Fills the key table from the file (origin, keys packed in section order, extents); true when
// at least one key was loaded. The runtime fields of every record start at 0.
bool load_keyboard_layout(const ini_file& file, key_table& keys);
bool load_keyboard_layout(const std::string& path, key_table& keys);
