/*
 * Builds the sudo command line by testing which installer can be executed, starting from the
 * running program's folder; when neither is found there, the script's path relative to the source
 * tree is used.
 */
#include "platform/linux/udev_rule.h"

#include "platform/system.h"

#include <unistd.h>

namespace platform {

std::string udev_rule_command(const std::string& options) {
    const std::string folder = folder_of(executable_path());
    std::string command = "scripts/install-udev-rule.sh";
    if (access((folder + "testap-udev").c_str(), X_OK) == 0)
        command = folder == "/usr/bin/" ? "testap-udev" : folder + "testap-udev";
    else if (access((folder + "../scripts/install-udev-rule.sh").c_str(), X_OK) == 0)
        command = folder + "../scripts/install-udev-rule.sh";
    return "sudo " + command + (options.empty() ? "" : " " + options);
}

} // namespace platform
