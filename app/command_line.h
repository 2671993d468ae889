// The command line, the same on every system: what the program is asked to do, and the modes
// that need no window (the device list, the results commands, the timing analysis).
#pragma once

#include "app/analyze_command.h"
#include "app/results_command.h"
#include "features/line/unit_identity.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct run_options {
    std::optional<std::string> replay_path; // replay this recording instead of the devices
    double replay_speed = 1;                // 0: as fast as it can
    std::string results_server;             // --results: the line's PostgreSQL server
    identity_settings identity;             // --serial, --operator, --work-order
    std::string config_dir;                 // --config: settings looked for here first
    std::optional<int> language_id;         // --lang, over what the system says
};

struct command_line {
    run_options run;
    bool list_devices = false;
    bool analyze = false; // --analyze, with its settings in `analysis`
    analyze_options analysis;
    results_options results;
    bool help = false, version = false;
    bool paths = false; // --paths
};

// The text of --help: the options of both systems from one table, then `system_note`, which
// says how this system's program reads its devices.
std::string help_text(std::string_view system_note);

// Fills `out` from the arguments, which may come in any order (and as --option=value); an exit
// code when the program ends here: --help and --version print and give 0, a bad option is
// named on standard error and gives 2.
std::optional<int> parse_command_line(int argc, char** argv, command_line& out,
                                      std::string_view system_note, const char* version);

// The settings files' folders for this run (--config, the program's folder, the system's).
settings_files program_settings(const run_options& run);
// The language of this run's texts: --lang, else the user's.
int language_of(const run_options& run);

// Runs the mode that needs no window and gives its exit code; nothing when the window is asked
// for. `list_devices` is the system's own; `read_live_node` may be empty.
std::optional<int> run_without_window(command_line& line, const std::function<int()>& list_devices,
                                      live_node_reader read_live_node);
