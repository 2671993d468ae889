/*
 * Keeps the plan in step with its file, reading it again only when the file's time or size has
 * changed.
 */
#include "features/line/plan_file.h"
#include "platform/utf8_path.h"

#include "features/line/unit_check.h"

#include <filesystem>

bool plan_file::refresh() {
    std::error_code ec;
    const auto when = std::filesystem::last_write_time(platform::utf8_path(path_), ec);
    const std::int64_t stamp = ec ? 0 : when.time_since_epoch().count();
    const std::uintmax_t size = ec ? 0 : std::filesystem::file_size(platform::utf8_path(path_), ec);
    // A missing file counts as time 0 and size 0, so it is looked at once and then left until it
    // appears; looked_ lets that first look through.
    if (looked_ && stamp == stamp_ && size == size_)
        return false;
    looked_ = true;
    stamp_ = stamp;
    size_ = size;
    plan_reading reading = load_test_plan(path_);
    error_ = reading.error;
    present_ = reading.present;
    text_ = std::move(reading.text);
    checksum_ = std::move(reading.checksum);
    // A plan with unknown keys is dropped whole.
    if (reading.plan && !plan_keys_known(*reading.plan, keys_, path_, error_))
        reading.plan.reset();
    plan_ = std::move(reading.plan);
    return true;
}

std::string plan_file::name() const {
    return platform::utf8_of_path(platform::utf8_path(path_).filename());
}
