#include "app/station_config.h"
#include "platform/utf8_path.h"

#include "common/strings.h"
#include "config/ini_file.h"
#include "platform/system.h"
#include "results/record_exports.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

ini_file load_settings(const std::string& path, std::vector<std::string>& problems) {
    bool cut = false;
    ini_file config = ini_file::load(path, max_settings_bytes, &cut);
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
    return platform::utf8_of_path(platform::utf8_path(path).parent_path() /
                                  platform::utf8_path(file));
}

station_config read_station_config(const std::string& path, const std::string& server_override) {
    std::vector<std::string> problems;
    const ini_file config = load_settings(path, problems);
    station_config out;
    out.switches = switch_settings_from(config, path, problems);
    for (const std::string& p : problems)
        std::fprintf(stderr, "testap: %s\n", p.c_str());
    out.station = config.get_string("results", "station", "");
    if (out.station.empty())
        out.station = platform::host_name();
    out.results_file = results_file_setting(config, path);
    out.results_server =
        server_override.empty() ? config.get_string("results", "server", "") : server_override;
    std::istringstream devices(config.get_string("station", "devices", ""));
    for (std::string d; devices >> d;)
        out.station_devices.push_back(d);
    std::istringstream scanners(config.get_string("station", "scanner", ""));
    for (std::string d; scanners >> d;)
        out.scanners.push_back(d);
    out.operator_prefix = config.get_string("station", "operator_prefix", "");
    out.work_order_prefix = config.get_string("station", "work_order_prefix", "");
    out.jig = config.get_string("jig", "name", "");
    out.jig_calibration_due = config.get_string("jig", "calibration_due", "");
    if (!out.jig_calibration_due.empty() && !results::local_date_ms(out.jig_calibration_due))
        std::fprintf(stderr,
                     "testap: %s: [jig] calibration_due is a date as YYYY-MM-DD, not '%s': the "
                     "jig's units are ERROR until it is\n",
                     path.c_str(), out.jig_calibration_due.c_str());
    const std::string sound = ascii_lower(config.get_string("station", "sound", "on"));
    out.sound = sound != "off" && sound != "no" && sound != "0" && sound != "false";
    return out;
}
