#include "platform/windows/wave_tone.h"

#include "platform/tone_samples.h"

namespace platform {

std::unique_ptr<wave_tone> wave_tone::open(std::string& error) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = sample_rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = sample_rate * 2;
    HWAVEOUT out = nullptr;
    const MMRESULT r = waveOutOpen(&out, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (r != MMSYSERR_NOERROR) {
        error = "no wave output (error " + std::to_string(r) + ")";
        return nullptr;
    }
    return std::unique_ptr<wave_tone>(new wave_tone(out));
}

wave_tone::~wave_tone() {
    release_buffer();
    waveOutClose(out_);
}

void wave_tone::release_buffer() {
    if (!header_.lpData)
        return;
    waveOutReset(out_);
    waveOutUnprepareHeader(out_, &header_, sizeof header_);
    header_ = {};
}

void wave_tone::play(int hz, int ms) {
    release_buffer();
    samples_ = tone_samples(hz, ms, sample_rate);
    header_.lpData = reinterpret_cast<LPSTR>(samples_.data());
    header_.dwBufferLength = static_cast<DWORD>(samples_.size() * sizeof(std::int16_t));
    if (waveOutPrepareHeader(out_, &header_, sizeof header_) == MMSYSERR_NOERROR)
        waveOutWrite(out_, &header_, sizeof header_);
}

} // namespace platform
