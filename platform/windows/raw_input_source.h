// The mice and keyboards as an input source: Raw Input through the main window's messages.
// The reports arrive on the UI thread and go through the same queue as on every platform, so
// the window handles them in batches between its paints.
#pragma once

#include "platform/input_source.h"
#include "platform/windows/raw_input_reader.h"
#include "platform/windows/win32_window.h"

#include <memory>
#include <optional>
#include <span>

namespace platform {

// What to tell the operator when the system lists no mouse and no keyboard; none otherwise.
std::optional<std::string> missing_devices_problem(std::span<const RAWINPUTDEVICELIST> devices);

class raw_input_source final : public input_source {
  public:
    explicit raw_input_source(win32_window& window) : window_(window) {}
    ~raw_input_source() override { stop(); }

    // On the UI thread, once the window exists. False also when no mouse or keyboard is
    // attached; one plugged in later is read all the same.
    bool start(sink deliver) override;
    void stop() override;
    std::vector<std::string> problems() const override { return problems_; }

  private:
    win32_window& window_;
    std::unique_ptr<raw_input_reader> reader_;
    int handler_ = 0; // the window's number for this source's message handler
    std::vector<std::string> problems_;
};

} // namespace platform
