#include "platform/linux/sdl_tone.h"

#include "platform/tone_samples.h"

#include <SDL.h>
#include <dlfcn.h>

namespace platform {

// ALSA's library prints each step of a failed open to standard error ("ALSA lib conf.c:…"),
// eight lines on a station without a sound card before the program's own one-line note. Its
// printer is set aside in the library SDL loads too; the reason still reaches SDL_GetError.
extern "C" {
static void say_nothing(const char*, int, const char*, int, const char*, ...) {}
}

class quiet_alsa {
  public:
    quiet_alsa() : library_(dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL)) {
        using printer = void (*)(const char*, int, const char*, int, const char*, ...);
        using set_printer = int (*)(printer);
        if (!library_)
            return;
        if (auto* set = reinterpret_cast<set_printer>(dlsym(library_, "snd_lib_error_set_handler")))
            set(say_nothing);
    }
    ~quiet_alsa() {
        if (library_)
            dlclose(library_);
    }
    quiet_alsa(const quiet_alsa&) = delete;
    quiet_alsa& operator=(const quiet_alsa&) = delete;

  private:
    void* library_;
};

std::unique_ptr<sdl_tone> sdl_tone::open(std::string& error) {
    // Held while SDL may open ALSA: until the audio is shut, or for good once it runs.
    auto quiet = std::make_unique<quiet_alsa>();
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
    return std::unique_ptr<sdl_tone>(new sdl_tone(device, std::move(quiet)));
}

sdl_tone::sdl_tone(std::uint32_t device, std::unique_ptr<quiet_alsa> quiet)
    : device_(device), quiet_(std::move(quiet)) {}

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
