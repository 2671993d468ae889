// How Linux names its languages: locale names and the system's locale files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The language identifier of a locale name such as "zh_TW.UTF-8": 1028 for zh_TW, 3076 for
// zh_HK, 2052 for zh_CN, 1033 for everything else.
int language_id_of_locale(std::string_view locale);

// The language the environment asks for: the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty (given by `get`, as getenv); nothing when none is.
std::optional<int> language_id_of_environment(const std::function<const char*(const char*)>& get);

// The LANG value of a locale file (/etc/default/locale or /etc/locale.conf); empty if none.
std::string lang_from_locale_file(std::string_view contents);

} // namespace platform
