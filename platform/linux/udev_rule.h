// The command that installs the project's udev rule, as this copy of the program can name it
// to its user: "testap-udev" when the package installed both, the command beside the program
// elsewhere, and the source tree's script for a program built from it.
#pragma once

#include <string>

namespace platform {

// With its options: udev_rule_command("--bench-station") is "sudo testap-udev --bench-station".
std::string udev_rule_command(const std::string& options = "");

} // namespace platform
