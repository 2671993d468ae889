// The station's sound output, for the verdict's tone.
#pragma once

namespace platform {

class tone_output {
  public:
    virtual ~tone_output() = default;
    // Starts a sine tone of `hz` for `ms` and returns at once; a tone still playing is cut.
    virtual void play(int hz, int ms) = 0;
};

} // namespace platform
