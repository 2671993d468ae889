// The verdict's tone through SDL's audio: whatever output SDL finds (PulseAudio, PipeWire,
// ALSA), or its disk driver in tests (SDL_AUDIODRIVER=disk).
//
// Implements: the tone on the default output, opened once; a station without sound gets one
// line that says so, not the sound libraries' own messages.
// Does not: choose an output device; follow a device that is plugged in later.
#pragma once

#include "platform/tone_output.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class quiet_alsa;

class sdl_tone final : public tone_output {
  public:
    // Null, with the reason, when the station has no sound output.
    static std::unique_ptr<sdl_tone> open(std::string& error);
    ~sdl_tone() override;
    sdl_tone(const sdl_tone&) = delete;
    sdl_tone& operator=(const sdl_tone&) = delete;

    void play(int hz, int ms) override;

    static constexpr int sample_rate = 48000;

  private:
    sdl_tone(std::uint32_t device, std::unique_ptr<quiet_alsa> quiet);
    std::uint32_t device_;
    std::unique_ptr<quiet_alsa> quiet_;
};

} // namespace platform
