// Facts and services of every system the program runs on (each backend defines them all): the
// language, the executable's folder, the user's data folder, local time, libraries loaded at run
// time.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The language the user reads: on Linux the first of LC_ALL, LC_MESSAGES and LANG that is set,
// else the system-wide locale files; on Windows the user's UI language.
int user_language_id();

// The folders, each ending in the separator, where settings files are looked for, first to
// last: the user's own first, so that nothing beside the program (a source build's keyboard
// picture) hides them, then the program's folder `exe_dir`, the system's, and the package's
// data. Linux: $XDG_CONFIG_HOME/testap/ (else ~/.config/testap/), `exe_dir`, each of
// $XDG_CONFIG_DIRS (else /etc/xdg) with testap/, and the data folder a package installs to
// (../share/testap/ from `exe_dir`, resolved). Windows: %APPDATA%\testap\, `exe_dir`,
// %PROGRAMDATA%\testap\, then the installer's share\ beside the program.
std::vector<std::string> settings_folders(const std::string& exe_dir);

// The folder of a path, ending in the separator: the path itself plus one when it has none.
std::string folder_of(std::string_view path);

// The separator of this system's paths as its users read them: '/' on Linux, '\' on Windows
// (which takes '/' too, but shows '\').
char path_separator();

// The path of the running executable.
std::string executable_path();

// The folder for the user's data files, without a trailing '/': $XDG_DATA_HOME, else
// ~/.local/share (the home folder from the password database when HOME is not set).
std::string user_data_folder();

// Whether the path names a terminal (a character device that is one).
bool is_terminal(const std::string& path);

// The machine's name on the network: the station's name in the unit records.
std::string host_name();

// Names the calling thread for the system's tools (top -H, /proc, debuggers); up to 15
// characters are kept.
void name_this_thread(const char* name);

// The calendar time of a moment in the system's time zone.
std::tm local_time(std::time_t t);

// Loads a shared library at run time, for a dependency only some runs need; null with the
// reason when it cannot be. It stays loaded for the rest of the process.
void* open_library(const char* file, std::string& error);
// A function of a library open_library loaded; null when it has none of that name.
void* library_function(void* library, const char* name);
// The file of the PostgreSQL client library and the package that brings it.
const char* libpq_file();
const char* libpq_package();

// The claim of the one copy of the program that tests devices on this display (on Windows,
// in this session): two would both take every report and record every unit twice. It holds
// for as long as the object lives, and ends with the process however that ends.
class display_claim {
  public:
    virtual ~display_claim() = default;
};
// Null when another copy holds the claim; `display` names the display either way.
std::unique_ptr<display_claim> claim_display(std::string& display);

// Waits up to `timeout_ms` for a network socket to take data (`for_write`) or to have some;
// true when it is ready or has failed, so that the caller's next call says which.
bool wait_socket(int socket, bool for_write, int timeout_ms);

} // namespace platform
