// The mice and keyboards as an input source: Raw Input read on a thread of its own, through a
// message-only window, at raised priority. Each WM_INPUT is stamped the moment the thread takes
// it, so reports rarely wait in a batch behind a busy UI thread; the packets go through the
// same queue as on every platform.
//
// Implements: arrivals and removals (WM_INPUT_DEVICE_CHANGE), every device's reports also
// while another window has the focus.
// Does not: give a device's own report time (Windows has none: the stamp is when the thread
// took the message, so report timing is coarser than on Linux); tell of a device it cannot
// read (Raw Input reads every mouse and keyboard, with no access check to fail).
#pragma once

#include "platform/input_source.h"
#include "platform/windows/raw_input_reader.h"

#include <windows.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <thread>

namespace platform {

// What to tell the operator when the system lists no mouse and no keyboard; none otherwise.
std::optional<std::string> missing_devices_problem(std::span<const RAWINPUTDEVICELIST> devices);

class raw_input_source final : public input_source {
  public:
    raw_input_source() = default;
    ~raw_input_source() override { stop(); }
    raw_input_source(const raw_input_source&) = delete;
    raw_input_source& operator=(const raw_input_source&) = delete;

    // Starts the reader thread. False also when no mouse or keyboard is attached; one plugged
    // in later is read all the same.
    bool start(sink deliver) override;
    void stop() override;
    std::vector<std::string> problems() const override { return problems_; }
    stamp_source stamps() const override { return read_stamps; }

  private:
    // The reader thread: its window, then its messages until stop(). `started` gets an empty
    // text once input is registered, else why it could not be.
    void run(std::promise<std::string>& started);

    std::unique_ptr<raw_input_reader> reader_;
    std::thread thread_;
    std::atomic<DWORD> thread_id_{0};
    std::vector<std::string> problems_;
};

} // namespace platform
