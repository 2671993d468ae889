/*
 * Turns the text of testap.ini into one station_config and collects what it cannot take as
 * messages instead of failing. read_station_config() leads: it loads the file, checks its key
 * lines against a table of known settings, then reads the values with their fallbacks. The steps
 * append to the one problems list inside the result, which is printed once at the end, so a
 * message added after that loop would reach the window but not standard error.
 */
#include "app/station_config.h"
#include "platform/utf8_path.h"

#include "common/strings.h"
#include "config/ini_file.h"
#include "platform/system.h"
#include "results/record_exports.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

ini_file load_settings(const std::string& path, std::vector<std::string>& problems) {
    bool cut = false;
    ini_file config = ini_file::load(path, max_settings_bytes, &cut);
    // A file over the limit is still used as far as it was read; settings behind the cut count as
    // not set.
    if (cut)
        problems.push_back(path + " is larger than " + std::to_string(max_settings_bytes / 1024) +
                           " KB, which no settings file is: only its start is read");
    return config;
}

std::string results_file_setting(const ini_file& settings, const std::string& path) {
    const std::string file = settings.get_string("results", "file", "");
    // Relative to where it is written, not to wherever the program was started from.
    if (file.empty() || platform::utf8_path(file).is_absolute())
        return file;
    // With path /etc/testap/testap.ini the name data/r.db becomes /etc/testap/data/r.db. An empty
    // name has to return before this: joined to the folder it would give the folder itself and no
    // longer mean "not set".
    return platform::utf8_of_path(platform::utf8_path(path).parent_path() /
                                  platform::utf8_path(file));
}

namespace {

// Every setting testap.ini may hold, by section.
struct known_section {
    const char* name;
    // An initializer_list owns nothing: the key names stay valid because their array lives as long
    // as the static table below. A known_section filled from a temporary list would be left
    // dangling.
    std::initializer_list<const char*> keys;
};
// A key the program starts to read has to be added here too, or its line is reported as ignored
// although it takes effect.
const known_section known_settings[] = {
    {"timing", {"chatter_ms", "wheel_bounce_ms", "pause_ms"}},
    {"results", {"station", "file", "server"}},
    {"station", {"devices", "sound", "scanner", "operator_prefix", "work_order_prefix"}},
    {"jig", {"name", "calibration_due"}},
};

// Names each key line of a section or key the program does not read.
void name_unknown_settings(const ini_file& config, const std::string& path,
                           std::vector<std::string>& problems) {
    for (const ini_file::entry& e : config.entries()) {
        const known_section* section = nullptr;
        for (const known_section& s : known_settings)
            if (e.section == s.name)
                section = &s;
        const std::string where = path + " line " + std::to_string(e.line) + ": ";
        if (!section) {
            problems.push_back(where + "no section [" + e.section + "] is read: '" + e.key +
                               "' is ignored");
            // section is null here, so the key check below must not be reached.
            continue;
        }
        if (std::none_of(section->keys.begin(), section->keys.end(),
                         [&](const char* k) { return e.key == k; }))
            problems.push_back(where + "[" + e.section + "] has no setting '" + e.key +
                               "': it is ignored");
    }
}

const ini_file::entry* entry_of(const ini_file& config, std::string_view section,
                                std::string_view key) {
    const ini_file::entry* found = nullptr;
    for (const ini_file::entry& e : config.entries())
        if (e.section == section && e.key == key)
            found = &e; // the last one, as the reader takes it
    return found;
}

} // namespace

station_config read_station_config(const std::string& path, const std::string& server_override) {
    station_config out;
    std::vector<std::string>& problems = out.problems;
    const ini_file config = load_settings(path, problems);
    name_unknown_settings(config, path, problems);
    out.switches = switch_settings_from(config, path, problems);
    out.station = config.get_string("results", "station", "");
    if (out.station.empty())
        out.station = platform::host_name();
    out.results_file = results_file_setting(config, path);
    out.results_server =
        server_override.empty() ? config.get_string("results", "server", "") : server_override;
    std::istringstream devices(config.get_string("station", "devices", ""));
    // Extraction splits at any run of white space, so "046d:c31c  046d:c31c=serial" gives two
    // entries and an empty setting gives none.
    for (std::string d; devices >> d;)
        out.station_devices.push_back(d);
    std::istringstream scanners(config.get_string("station", "scanner", ""));
    for (std::string d; scanners >> d;)
        out.scanners.push_back(d);
    out.operator_prefix = config.get_string("station", "operator_prefix", "");
    out.work_order_prefix = config.get_string("station", "work_order_prefix", "");
    out.jig = config.get_string("jig", "name", "");
    out.jig_calibration_due = config.get_string("jig", "calibration_due", "");
    // An unset date is no problem. One that cannot be read is reported but stays in the result as
    // written: clearing it would make the jig look like one without a due date.
    if (!out.jig_calibration_due.empty() && !results::local_date_ms(out.jig_calibration_due)) {
        const ini_file::entry* e = entry_of(config, "jig", "calibration_due");
        problems.push_back(path + " line " + std::to_string(e ? e->line : 0) +
                           ": [jig] calibration_due is a date as YYYY-MM-DD, not '" +
                           out.jig_calibration_due + "': the jig's units are ERROR until it is");
    }
    const std::string sound = ascii_lower(config.get_string("station", "sound", "on"));
    const bool off = sound == "off" || sound == "no" || sound == "0" || sound == "false";
    const bool on = sound == "on" || sound == "yes" || sound == "1" || sound == "true";
    if (!on && !off) {
        const ini_file::entry* e = entry_of(config, "station", "sound");
        problems.push_back(path + " line " + std::to_string(e ? e->line : 0) + ": sound = '" +
                           sound + "' is on or off: on is used");
    }
    // Only a recognised "off" silences the station: "No" is lowered to "no" and gives false, while
    // "loud" matches neither list, is reported above and leaves the sound on.
    out.sound = !off;
    for (const std::string& p : problems)
        std::fprintf(stderr, "testap: %s\n", p.c_str());
    return out;
}
