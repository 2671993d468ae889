// The verdict's tone through the system's wave output.
//
// Implements: the tone on the default wave output (WAVE_MAPPER), opened once; no output is
// named with the system's error number.
// Does not: choose an output device; follow a device that is plugged in later.
#pragma once

#include "platform/tone_output.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mmsystem.h>
#include <string>
#include <vector>

namespace platform {

class wave_tone final : public tone_output {
  public:
    // Null, with the reason, when the system has no wave output.
    static std::unique_ptr<wave_tone> open(std::string& error);
    ~wave_tone() override;
    wave_tone(const wave_tone&) = delete;
    wave_tone& operator=(const wave_tone&) = delete;

    void play(int hz, int ms) override;

    static constexpr int sample_rate = 48000;

  private:
    explicit wave_tone(HWAVEOUT out) : out_(out) {}
    void release_buffer();

    HWAVEOUT out_;
    // The samples stay until the system has let go of them: the next play or the close.
    std::vector<std::int16_t> samples_;
    WAVEHDR header_{};
};

} // namespace platform
