#include "app/command_line.h"

#include "platform/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::optional<int> parse_command_line(int argc, char** argv, command_line& out,
                                      std::string_view help, const char* version) {
    // Options that take a value: false (after a message) when it is missing or malformed.
    const auto value_of = [&](int& i, const char* option, std::string& out) {
        if (i + 1 >= argc) {
            std::fprintf(stderr, "testap: %s needs a value\n", option);
            return false;
        }
        out = argv[++i];
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list-devices") == 0) {
            out.list_devices = true;
            continue;
        }
        if (std::strcmp(argv[i], "--replay") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "testap: --replay needs a recording file\n");
                return 2;
            }
            out.run.replay_path = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--analyze") == 0) {
            out.analyze.emplace();
            if (!value_of(i, "--analyze", out.analyze->source))
                return 2;
            continue;
        }
        if (std::strcmp(argv[i], "--results") == 0) {
            if (!value_of(i, "--results", out.run.results_server))
                return 2;
            continue;
        }
        if (std::strcmp(argv[i], "--results-export") == 0) {
            out.results.export_csv.emplace();
            if (!value_of(i, "--results-export", *out.results.export_csv))
                return 2;
            continue;
        }
        if (std::strcmp(argv[i], "--since") == 0) {
            out.results.since.emplace();
            if (!value_of(i, "--since", *out.results.since))
                return 2;
            continue;
        }
        if (std::strcmp(argv[i], "--results-summary") == 0) {
            out.results.summary = true;
            continue;
        }
        if (std::strcmp(argv[i], "--json") == 0 && out.analyze) {
            out.analyze->json = true;
            continue;
        }
        if (std::strcmp(argv[i], "--plot") == 0 && out.analyze) {
            std::string png;
            if (!value_of(i, "--plot", png))
                return 2;
            out.analyze->plot_png = png;
            continue;
        }
        if (std::strcmp(argv[i], "--seconds") == 0 && out.analyze) {
            std::string text;
            char* end = nullptr;
            if (!value_of(i, "--seconds", text))
                return 2;
            out.analyze->seconds = std::strtod(text.c_str(), &end);
            if (*end != '\0' || !(out.analyze->seconds > 0) || out.analyze->seconds > 86400) {
                std::fprintf(stderr, "testap: --seconds needs a time above 0, up to a day\n");
                return 2;
            }
            continue;
        }
        if (std::strcmp(argv[i], "--fast") == 0) {
            out.run.replay_speed = 0;
            continue;
        }
        if (std::strcmp(argv[i], "--speed") == 0) {
            char* end = nullptr;
            const double speed = i + 1 < argc ? std::strtod(argv[i + 1], &end) : 0;
            if (i + 1 >= argc || end == argv[i + 1] || *end != '\0' || !(speed > 0) ||
                speed > 1000) {
                std::fprintf(stderr, "testap: --speed needs a factor above 0, up to 1000\n");
                return 2;
            }
            out.run.replay_speed = speed;
            ++i;
            continue;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(help.data(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("testap %s\n", version);
            return 0;
        }
        std::fprintf(stderr, "testap: unknown option '%s' (see testap --help)\n", argv[i]);
        return 2;
    }

    if (out.results.since && !out.results.export_csv && !out.results.summary) {
        std::fprintf(stderr, "testap: --since goes with --results-export or --results-summary\n");
        return 2;
    }
    return std::nullopt;
}

std::optional<int> run_without_window(command_line& line, const std::function<int()>& list_devices,
                                      live_node_reader read_live_node) {
    if (line.list_devices)
        return list_devices();
    if (line.results.export_csv || line.results.summary) {
        line.results.exe_dir = platform::folder_of(platform::executable_path());
        return run_results_command(line.results);
    }
    if (line.analyze) {
        line.analyze->exe_dir = platform::folder_of(platform::executable_path());
        line.analyze->read_live_node = std::move(read_live_node);
        return run_analyze(*line.analyze);
    }
    return std::nullopt;
}
