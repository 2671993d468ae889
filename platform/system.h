// Facts about the system the program runs on: the language, the executable's folder.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The language identifier of a locale name such as "zh_TW.UTF-8": 1028 for zh_TW, 3076 for
// zh_HK, 2052 for zh_CN, 1033 for everything else.
int language_id_of_locale(std::string_view locale);

// The LANG value of a locale file (/etc/default/locale or /etc/locale.conf); empty if none.
std::string lang_from_locale_file(std::string_view contents);

// The system's language, from the system-wide locale files, not from the user's environment.
int system_language_id();

// The folder of a path, ending in '/': the path itself plus '/' when it has no '/'.
std::string folder_of(std::string_view path);

// The path of the running executable.
std::string executable_path();

// The folder for the user's data files, without a trailing '/': $XDG_DATA_HOME, else
// ~/.local/share (the home folder from the password database when HOME is not set).
std::string user_data_folder();

// The machine's name on the network: the station's name in the unit records.
std::string host_name();

// Names the calling thread for the system's tools (top -H, /proc, debuggers); up to 15
// characters are kept.
void name_this_thread(const char* name);

} // namespace platform
