#include "app/station_config.h"

#include "common/strings.h"
#include "config/ini_file.h"
#include "platform/system.h"

#include <sstream>

station_config read_station_config(const std::string& exe_dir, const std::string& server_override) {
    const ini_file config = ini_file::load(exe_dir + "testap.ini");
    station_config out;
    out.switches = switch_settings_from(config);
    out.station = config.get_string("results", "station", "");
    if (out.station.empty())
        out.station = platform::host_name();
    out.results_file = config.get_string("results", "file", "");
    out.results_server =
        server_override.empty() ? config.get_string("results", "server", "") : server_override;
    std::istringstream devices(config.get_string("station", "devices", ""));
    for (std::string d; devices >> d;)
        out.station_devices.push_back(d);
    const std::string sound = ascii_lower(config.get_string("station", "sound", "on"));
    out.sound = sound != "off" && sound != "no" && sound != "0" && sound != "false";
    return out;
}
