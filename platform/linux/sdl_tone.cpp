#include "platform/linux/sdl_tone.h"

#include "platform/tone_samples.h"

#include <SDL.h>

namespace platform {

std::unique_ptr<sdl_tone> sdl_tone::open(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = sample_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    // No callback: samples are queued, so that nothing runs on SDL's audio thread.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(device, 0);
    return std::unique_ptr<sdl_tone>(new sdl_tone(device));
}

sdl_tone::~sdl_tone() {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void sdl_tone::play(int hz, int ms) {
    SDL_ClearQueuedAudio(device_);
    const std::vector<std::int16_t> samples = tone_samples(hz, ms, sample_rate);
    SDL_QueueAudio(device_, samples.data(),
                   static_cast<Uint32>(samples.size() * sizeof(std::int16_t)));
}

} // namespace platform
