// Where the settings files (testap.ini, testplan.ini, keyboard.ini) are looked for, first to
// last: the folder given with --config, the program's own folder (as a bench station has always
// kept them), then the system's settings folders (the user's, the system's, and the data
// folder a package installs the shipped files to).
#pragma once

#include <string>
#include <vector>

class settings_files {
  public:
    settings_files() = default;
    // `config_dir` may be empty (no --config), and comes before `folders` (the platform's, in
    // their order; the program's folder `exe_dir` among them).
    settings_files(const std::string& config_dir, const std::string& exe_dir,
                   const std::vector<std::string>& folders);

    // The path of `name` in the first folder that holds it as a regular file; where none does,
    // the path in the program's folder, where a file made later is read as before.
    std::string find(const std::string& name) const;
    // Whether `find` found the file, for saying where settings came from.
    bool found(const std::string& name) const;
    const std::vector<std::string>& folders() const { return folders_; }

  private:
    std::vector<std::string> folders_; // each ending in its separator
    std::string exe_dir_;
};
