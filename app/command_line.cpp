/*
 * Turns the arguments into a command_line by way of one table, whose rows each hold an option's
 * help, the option it depends on and a small function that checks and stores its value.
 * parse_command_line runs that function as it meets each option, and checks the dependencies only
 * after the whole line is read, so order does not matter. help_text prints from the same table, so
 * a new row is parsed and documented at once. run_without_window then runs the first mode asked
 * for that needs no window. In both, an empty result means the program goes on, and a number is
 * its exit code.
 */
#include "app/command_line.h"
#include "platform/utf8_path.h"

#include "app/quor_dlg.h"
#include "common/strings.h"
#include "platform/system.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <span>

namespace {

// What the options of the results commands go with: any of them.
constexpr const char* results_modes = "--results-export, --results-summary or --results-report";

// What taking an option's value can say: nothing (taken), or why it cannot be taken.
using taker = std::string (*)(command_line& out, const std::string& value);

// One row of the table. Whether `value` is null decides how the parser treats the option: a flag
// refuses a value, and the others take one after "=" or from the next argument.
struct option_spec {
    const char* name;      // "--replay"
    const char* value;     // what the value is, in the help ("FILE"); null for a flag
    const char* help;      // one paragraph, wrapped when printed
    const char* goes_with; // the option it needs, or null
    taker take;
};

// What names a unit, its operator or its work order must be.
std::string entry_taken(std::string& target, const std::string& value) {
    // The target changes only when the text passes, so a refused value leaves the earlier one in
    // place. The limit in the message comes from max_entry_length, so it follows that constant.
    if (const auto problem = entry_problem(value))
        return "needs a text of 1 to " + std::to_string(max_entry_length) +
               " characters without control characters (" +
               entry_fault_text(*problem, texts::english()) + ")";
    target = value;
    return {};
}

// The whole text must be one number: "2.5" gives 2.5, while "2.5x", " 2", "+2" and an empty text
// give nothing. from_chars ignores the locale, so the decimal sign is a point everywhere.
std::optional<double> number_of(const std::string& text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

// The options, in the order the help lists them. Every option may stand anywhere on the line.
constexpr option_spec options[] = {
    {"--replay", "FILE",
     "run from an evemu recording (evemu-record text) instead of the input devices, in real "
     "time",
     nullptr,
     [](command_line& out, const std::string& v) {
         out.run.replay_path = v;
         return std::string();
     }},
    {"--speed", "X", "replay X times as fast as recorded (above 0, up to 1000)", "--replay",
     [](command_line& out, const std::string& v) {
         const auto speed = number_of(v);
         // from_chars also reads "nan" and "inf". Written as !(x > 0), the test refuses NaN, for
         // which every comparison is false; x <= 0 would let it through. Infinity fails the upper
         // limit.
         if (!speed || !(*speed > 0) || *speed > 1000)
             return std::string("needs a factor above 0, up to 1000");
         out.run.replay_speed = *speed;
         return std::string();
     }},
    {"--fast", nullptr, "replay as fast as the program can take the packets", "--replay",
     [](command_line& out, const std::string&) {
         // Zero stands for no waiting between packets. --speed refuses 0, so it cannot ask for
         // this by accident; when both options are given, the later one wins.
         out.run.replay_speed = 0;
         return std::string();
     }},
    {"--list-devices", nullptr,
     "print one line per device of the maker that is attached, as the window's device list "
     "shows them, and exit. Note: identifying a wired mouse writes an identity into its EEPROM "
     "when it has none (the window's device list does too)",
     nullptr,
     [](command_line& out, const std::string&) {
         out.list_devices = true;
         return std::string();
     }},
    {"--analyze", "SOURCE",
     "report timing and switch faults of an evemu recording (read as fast as it can be) or, on "
     "Linux, of a live input node /dev/input/eventN (recorded for --seconds): report rate, "
     "median, 1st/99th percentile and jitter of the intervals, longest gap, lost reports, "
     "chatter per button and key, wheel bounce. Exit code 0: no fault; 3: faults found; 1: bad "
     "input",
     nullptr,
     [](command_line& out, const std::string& v) {
         // The flag is what present() and run_without_window test; the source is only read once
         // the analysis runs.
         out.analyze = true;
         out.analysis.source = v;
         return std::string();
     }},
    {"--seconds", "S", "how long --analyze records a live input node (default 10)", "--analyze",
     [](command_line& out, const std::string& v) {
         const auto seconds = number_of(v);
         // 86400 is 24 x 60 x 60 seconds, the day the message speaks of.
         if (!seconds || !(*seconds > 0) || *seconds > 86400)
             return std::string("needs a time above 0, up to a day");
         out.analysis.seconds = *seconds;
         return std::string();
     }},
    {"--json", nullptr, "print the analysis as one JSON object", "--analyze",
     [](command_line& out, const std::string&) {
         out.analysis.json = true;
         return std::string();
     }},
    {"--plot", "OUT.png|OUT.svg", "write the plot of the analysis (SVG by the extension)",
     "--analyze",
     [](command_line& out, const std::string& v) {
         // The name says the format: one the plot is not written in would mislead its reader.
         const std::string lower = ascii_lower(v);
         // Only the comparison uses the lower-cased copy; the path is stored as typed, because
         // file names can be case-sensitive.
         if (v != "-" && !lower.ends_with(".png") && !lower.ends_with(".svg"))
             return std::string("is a file ending in .png or .svg (or - for a PNG on standard "
                                "output)");
         out.analysis.plot_path = v;
         return std::string();
     }},
    {"--view", "interval|counts|velocity|path",
     "what --plot draws: against time (default interval), or the path x against y", "--analyze",
     [](command_line& out, const std::string& v) {
         if (v == "interval")
             out.analysis.plot_view = timing_view::kind::interval;
         else if (v == "counts")
             out.analysis.plot_view = timing_view::kind::counts;
         else if (v == "velocity")
             out.analysis.plot_view = timing_view::kind::velocity;
         else if (v == "path")
             out.analysis.plot_view = timing_view::kind::path;
         else
             return std::string("is interval, counts, velocity or path");
         return std::string();
     }},
    {"--intervals", "OUT.csv",
     "write one line per mouse report of the analysis: time and interval in microseconds, dx, "
     "dy, buttons (the transition flags), wheel",
     "--analyze",
     [](command_line& out, const std::string& v) {
         out.analysis.intervals_csv = v;
         return std::string();
     }},
    {"--travel-mm", "MM",
     "the strokes of the recording were made along a jig this long: print the counts per inch "
     "per axis, with their spread over the strokes",
     "--analyze",
     [](command_line& out, const std::string& v) {
         const auto mm = number_of(v);
         // Zero means "no jig" in analyze_options, so it is refused as a length given on purpose.
         if (!mm || !(*mm > 0) || *mm > 10000)
             return std::string("needs a length in mm above 0, up to 10000");
         out.analysis.travel_mm = *mm;
         return std::string();
     }},
    {"--results", "URL",
     "send each unit's record to the line's PostgreSQL server too (postgresql://host/db; keep "
     "the password in the client's password file). Records always go to the station's SQLite "
     "file first and wait there while the server cannot be reached",
     nullptr,
     [](command_line& out, const std::string& v) {
         // Kept with the run options because a test run uses it as well; run_without_window copies
         // it into the results options when a results command is asked for.
         out.run.results_server = v;
         return std::string();
     }},
    {"--serial", "S",
     "the serial of the first unit tested (scans name the units after it; a scanner's text "
     "replaces it)",
     nullptr,
     [](command_line& out, const std::string& v) {
         return entry_taken(out.run.identity.serial, v);
     }},
    {"--operator", "NAME", "who tests: stored in every record until a badge changes it", nullptr,
     [](command_line& out, const std::string& v) {
         return entry_taken(out.run.identity.operator_name, v);
     }},
    {"--gauge-study", nullptr,
     "measure one reference unit again and again on the jig: its records judge the station "
     "(the report's gauge study gives Cg and Cgk against the plan's CPI tolerance) and count in "
     "no yield",
     nullptr,
     [](command_line& out, const std::string&) {
         out.run.identity.gauge_study = true;
         return std::string();
     }},
    {"--work-order", "WO", "the work order: stored in every record until a badge changes it",
     nullptr,
     [](command_line& out, const std::string& v) {
         return entry_taken(out.run.identity.work_order, v);
     }},
    {"--results-export", "FILE",
     "write the unit records as CSV, or as JSON Lines when FILE ends in .jsonl or .ndjson (- "
     "for standard output)",
     nullptr,
     [](command_line& out, const std::string& v) {
         out.results.export_path = v;
         return std::string();
     }},
    {"--format", "csv|jsonl", "the export's format, whatever the file's name", "--results-export",
     [](command_line& out, const std::string& v) {
         // Compared exactly, so "CSV" in capitals is refused.
         if (v != "csv" && v != "jsonl")
             return std::string("is csv or jsonl");
         out.results.format = v;
         return std::string();
     }},
    {"--results-report", "FILE.html",
     "write a report of the records as one HTML file that needs nothing else: yield per day and "
     "per hour, the failure reasons, report rate and chatter per product, retests, the units",
     nullptr,
     [](command_line& out, const std::string& v) {
         out.results.report_path = v;
         return std::string();
     }},
    {"--results-summary", nullptr,
     "print units tested by outcome (PASS, FAIL, ERROR, ABORTED) with the first-pass and final "
     "yield, per day, product and station, and the most frequent reasons units failed",
     nullptr,
     [](command_line& out, const std::string&) {
         out.results.summary = true;
         return std::string();
     }},
    {"--include-recordings", nullptr,
     "count the units replayed from recordings too (left out of the export and the summary "
     "otherwise)",
     results_modes,
     [](command_line& out, const std::string&) {
         out.results.include_recordings = true;
         return std::string();
     }},
    {"--since", "YYYY-MM-DD", "only the records from this day on", results_modes,
     [](command_line& out, const std::string& v) {
         out.results.since = v;
         return std::string();
     }},
    {"--until", "YYYY-MM-DD", "only the records up to this day, that day included", results_modes,
     [](command_line& out, const std::string& v) {
         out.results.until = v;
         return std::string();
     }},
    {"--station", "S", "only this station's records", results_modes,
     [](command_line& out, const std::string& v) {
         out.results.station = v;
         return std::string();
     }},
    {"--product", "VID:PID", "only the records of this product (046d:c077)", results_modes,
     [](command_line& out, const std::string& v) {
         out.results.product = v;
         return std::string();
     }},
    {"--config", "DIR",
     "look for testap.ini, testplan.ini and keyboard.ini in DIR first, then beside the "
     "program, in the user's and the system's settings folders and in the program's data folder",
     nullptr,
     [](command_line& out, const std::string& v) {
         // With an error code, is_directory does not throw for a path that cannot be examined; it
         // returns false, and the option is refused like one naming no folder.
         std::error_code ec;
         if (v.empty() || !std::filesystem::is_directory(platform::utf8_path(v), ec))
             return std::string("needs a folder that exists");
         out.run.config_dir = v;
         return std::string();
     }},
    {"--lang", "en|zh_TW", "the window's and the report's language, whatever the system's is",
     nullptr,
     [](command_line& out, const std::string& v) {
         // The names become the same kind of number that language_of otherwise takes from the
         // system. An unknown name gives an empty value and is refused below.
         const std::optional<int> id = v == "en"      ? std::optional(1033)
                                       : v == "zh_TW" ? std::optional(1028)
                                       : v == "zh_HK" ? std::optional(3076)
                                       : v == "zh_CN" ? std::optional(2052)
                                                      : std::nullopt;
         if (!id)
             return std::string("is en or zh_TW");
         out.run.language_id = id;
         return std::string();
     }},
    {"--paths", nullptr,
     "print where each settings file was found and which results file is used, and exit", nullptr,
     [](command_line& out, const std::string&) {
         out.paths = true;
         return std::string();
     }},
    {"--help", nullptr, "show this text", nullptr,
     [](command_line& out, const std::string&) {
         out.help = true;
         return std::string();
     }},
    {"--version", nullptr, "show the version", nullptr,
     [](command_line& out, const std::string&) {
         out.version = true;
         return std::string();
     }},
};

// Returns a pointer into the constant table, which stays valid for the whole run, or null for an
// unknown name. "-h" is the only short form and is looked up as --help.
const option_spec* find_option(std::string_view name) {
    if (name == "-h")
        name = "--help";
    for (const option_spec& o : options)
        if (name == o.name)
            return &o;
    return nullptr;
}

// Whether the option another one needs is on the line.
bool present(const command_line& line, std::string_view needed) {
    if (needed == "--replay")
        return line.run.replay_path.has_value();
    if (needed == "--analyze")
        return line.analyze;
    // Compares the text of the whole phrase, so a row that needs any of the results commands must
    // use results_modes itself and not a wording of its own.
    if (needed == results_modes)
        return line.results.any();
    if (needed == "--results-export")
        return line.results.export_path.has_value();
    // A name without a case above counts as present. A row with a new goes_with therefore needs
    // its own case here, or its dependency is never enforced.
    return true;
}

// Appends the words one by one and breaks the line before a word that would pass column 80.
// `first_column` says where the cursor already stands, so the text can follow an option's name.
// The text always ends with a newline, even when it is empty.
void append_wrapped(std::string& out, std::string_view text, std::size_t indent,
                    std::size_t first_column) {
    constexpr std::size_t width = 80;
    std::size_t column = first_column;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        // With an indent of 24 and the cursor at 70, a word of 9 letters still fits, as 70 + 1 + 9
        // is 80; one of 10 starts a new line. The first test keeps a word at the start of a line
        // where it is, so a word too long for any line is printed whole and does not add an empty
        // line.
        if (column > indent && column + 1 + word.size() > width) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        // The last word has no space after it; the text then becomes empty and the loop ends.
        text = space == std::string_view::npos ? "" : text.substr(space + 1);
    }
    out += '\n';
}

// Gives the exit code as well as the message, so the parser can return its result directly.
int fail(const std::string& why) {
    std::fprintf(stderr, "testap: %s (see testap --help)\n", why.c_str());
    return 2;
}

} // namespace

std::string help_text(std::string_view system_note) {
    std::string out = "Usage: testap [OPTION]...\n"
                      "       testap --analyze SOURCE [--seconds S] [--json] [--plot OUT.png|svg]\n"
                      "       testap --results-export FILE.csv|FILE.jsonl [filters]\n"
                      "       testap --results-summary [filters]\n"
                      "       testap --results-report FILE.html [filters]\n"
                      "  filters: [--since DATE] [--until DATE] [--station S] [--product VID:PID]\n"
                      "           [--include-recordings] [--results URL: the line's server]\n\n";
    append_wrapped(out,
                   "A bench test for mice and keyboards. It opens one full-screen window with "
                   "the button lamps, wheel ball, movement totals, pointer track and report rate "
                   "of the mouse under test, and a picture of the keyboard under test read from "
                   "keyboard.ini (--paths says from where). Quit with the Quit button or Alt+F4.",
                   0, 0);
    out += '\n';
    constexpr std::size_t indent = 24;
    for (const option_spec& o : options) {
        std::string head = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
        out += head;
        // At least two blanks must stand between the option and its help. "  --replay FILE" has 15
        // characters and is padded with 9 more to column 24. "  --results-export FILE" has 23,
        // which leaves room for only one, so its help starts on the next line.
        if (head.size() + 2 > indent) {
            out += '\n' + std::string(indent, ' ');
        } else {
            out += std::string(indent - head.size(), ' ');
        }
        append_wrapped(out, o.help, indent, indent);
    }
    out += '\n';
    append_wrapped(out, system_note, 0, 0);
    return out;
}

std::optional<int> parse_command_line(int argc, char** argv, command_line& out,
                                      std::string_view system_note, const char* version) {
    std::vector<const option_spec*> given;
    // Starts at 1 because argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string> value;
        // Splits at the first "=" only, so "--station=A=B" gives the value "A=B". The name stays a
        // view into argv, which outlives the parsing.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = std::string(arg.substr(eq + 1));
            arg = arg.substr(0, eq);
        }
        const option_spec* o = find_option(arg);
        if (!o)
            return fail("unknown option '" + std::string(argv[i]) + "'");
        // An empty value still counts as one, so "--json=" is refused like "--json=yes".
        if (!o->value && value)
            return fail(std::string(o->name) + " takes no value");
        if (o->value && !value) {
            if (i + 1 >= argc)
                return fail(std::string(o->name) + " needs a value (" + o->value + ")");
            // The next argument is the value whatever it looks like, which is how "-" for standard
            // output gets through. Moving i on keeps it from being read as an option in the next
            // round.
            value = argv[++i];
        }
        // A flag's function must always succeed: the message reads *value, which a flag does not
        // have. Options are stored as they are met, so a failure leaves `out` partly filled, and a
        // repeated option goes through its function again.
        if (const std::string why = o->take(out, value.value_or("")); !why.empty())
            return fail(std::string(o->name) + " " + why + ", not '" + *value + "'");
        given.push_back(o);
    }
    // Handled after the loop but before the dependencies: "--fast --help" prints the help, while
    // an unknown option beside --help is still an error. --help wins over --version.
    if (out.help) {
        std::fputs(help_text(system_note).c_str(), stdout);
        return 0;
    }
    if (out.version) {
        std::printf("testap %s\n", version);
        // A build from a git checkout carries its count of commits and its commit after the
        // '+': "0.1.0+412.g1a2b3c4d5e".
        const std::string_view v = version;
        // Looks for the "g" only after the "+", so one elsewhere in the version is not taken for
        // the commit's mark. The example prints 1a2b3c4d5e. The view runs to the end of `version`,
        // so data() is still a terminated string for %s.
        if (const std::size_t plus = v.find('+'); plus != std::string_view::npos)
            if (const std::size_t g = v.find('g', plus); g != std::string_view::npos)
                std::printf("built from commit %s\n", v.substr(g + 1).data());
        return 0;
    }
    // Checked in the order given, and the first option whose partner is absent is the one named.
    // The partner may stand later on the line.
    for (const option_spec* o : given)
        if (o->goes_with && !present(out, o->goes_with))
            return fail(std::string(o->name) + " goes with " + o->goes_with);
    return std::nullopt;
}

settings_files program_settings(const run_options& run) {
    const std::string exe_dir = platform::folder_of(platform::executable_path());
    return settings_files(run.config_dir, exe_dir, platform::settings_folders(exe_dir));
}

int language_of(const run_options& run) {
    // value_or evaluates its argument in any case, so the system is asked for its language even
    // when --lang decides.
    return run.language_id.value_or(platform::user_language_id());
}

std::string paths_text(const settings_files& settings, const std::string& results) {
    std::string out;
    for (const char* name : {"testap.ini", "testplan.ini", "keyboard.ini"}) {
        char line[48];
        // Pads each name to 15 columns, the width of the labels "looked in" and "results file"
        // with their blanks, so that all the paths start in one column.
        std::snprintf(line, sizeof line, "%-15s", name);
        out += line +
               (settings.found(name) ? settings.find(name) : std::string("not found in these:")) +
               "\n";
    }
    out += "looked in      ";
    // The line break and its 15 blanks go before every folder but the first, which follows the
    // label directly.
    for (std::size_t i = 0; i < settings.folders().size(); ++i)
        out += (i ? "\n               " : "") + settings.folders()[i];
    return out + "\nresults file   " + results + "\n";
}

std::optional<int> run_without_window(command_line& line, const std::function<int()>& list_devices,
                                      live_node_reader read_live_node) {
    // When several modes are asked for, only the first in this order runs: paths, device list,
    // results, analysis.
    if (line.paths) {
        const settings_files settings = program_settings(line.run);
        std::fputs(paths_text(settings, results_file(settings)).c_str(), stdout);
        return 0;
    }
    if (line.list_devices)
        return list_devices();
    if (line.results.any()) {
        // The parser fills only what the results options name themselves. The server, the settings
        // folders and the language belong to the run and must be copied in before the command
        // starts.
        line.results.server_url = line.run.results_server;
        line.results.settings = program_settings(line.run);
        line.results.language_id = language_of(line.run);
        return run_results_command(line.results);
    }
    if (line.analyze) {
        line.analysis.settings = program_settings(line.run);
        // The reader can be moved from because this branch returns and nothing uses it afterwards.
        line.analysis.read_live_node = std::move(read_live_node);
        return run_analyze(line.analysis);
    }
    return std::nullopt;
}
