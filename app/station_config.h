// The station's settings, read from testap.ini (in the settings folders) before anything is built
// from them: the switch-fault thresholds, the station's name and where its records go.
#pragma once

#include "features/timing/timing_analysis.h"

#include <string>
#include <vector>

struct station_config {
    switch_settings switches;
    std::string station; // [results] station; the host's name when not set
    // [results] file, a relative one taken from testap.ini's folder; empty: the user's data
    // folder.
    std::string results_file;
    std::string results_server; // --results, else [results] server; empty: none
    // [station] devices: the station's own mice, keyboards and scanners, which never start or
    // join a unit ("046d:c31c", "046d:c31c=serial", or a physical path).
    std::vector<std::string> station_devices;
    bool sound = true; // [station] sound = off silences the verdicts
    // [station] scanner: barcode scanners, named as the devices are; what they type names the
    // unit, the operator or the work order.
    std::vector<std::string> scanners;
    // [station] operator_prefix, work_order_prefix: how badges start ("OP:", "WO:").
    std::string operator_prefix, work_order_prefix;
    // [jig] name and calibration_due (YYYY-MM-DD): the fixture a CPI is measured on. A unit
    // measured on it past that date, or with a date that cannot be read, is an ERROR.
    std::string jig, jig_calibration_due;
    // What the file says that the program cannot take: an unknown section or key (a misspelt
    // one would otherwise pass unseen), a value out of its range or of the wrong kind, each
    // with the file and line and what is used instead. Said on standard error and in the window.
    std::vector<std::string> problems;
};

// testap.ini, read up to its size limit; `problems` says when it was cut.
inline constexpr std::size_t max_settings_bytes = 64 * 1024;
class ini_file;
ini_file load_settings(const std::string& path, std::vector<std::string>& problems);
// [results] file of the testap.ini at `path`, a relative name taken from that file's folder.
std::string results_file_setting(const ini_file& settings, const std::string& path);

// The settings of testap.ini at `path`. `server_override` (from --results) wins over the file's
// server when not empty. What the file says wrongly is named in `problems` and on standard
// error, with the value used instead.
station_config read_station_config(const std::string& path, const std::string& server_override);
