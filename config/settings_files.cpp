/*
 * Looks up settings files by trying each folder in order and giving the first path that is a
 * regular file. The disk is asked on each call, so a file added later can change the answer.
 */
#include "config/settings_files.h"
#include "platform/system.h"
#include "platform/utf8_path.h"

#include <filesystem>

namespace {

std::string as_folder(const std::string& dir) {
    if (dir.empty() || dir.back() == '/' || dir.back() == '\\')
        return dir;
    return dir + platform::path_separator();
}

bool is_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(platform::utf8_path(path), ec);
}

} // namespace

// `exe_dir` is kept as given and joined directly to the name, so it must already end in a
// separator.
settings_files::settings_files(const std::string& config_dir, const std::string& exe_dir,
                               const std::vector<std::string>& folders)
    : exe_dir_(exe_dir) {
    if (!config_dir.empty())
        folders_.push_back(as_folder(config_dir));
    for (const std::string& f : folders)
        folders_.push_back(as_folder(f));
}

std::string settings_files::find(const std::string& name) const {
    for (const std::string& folder : folders_)
        if (is_file(folder + name))
            return folder + name;
    return exe_dir_ + name;
}

bool settings_files::found(const std::string& name) const {
    return is_file(find(name));
}
