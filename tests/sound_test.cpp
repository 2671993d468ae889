// The verdict's tones through SDL's real audio path, written by its disk driver and measured by
// sox: the frequency and the length of what a station would hear.
#include "app/window_run.h"
#include "platform/linux/sdl_tone.h"
#include "test_files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

struct measured {
    double seconds = 0, hz = 0;
};

// The tone in a raw file of 16-bit mono samples, silence before and after cut off.
measured measure(const std::string& raw) {
    const std::string command =
        "sox -t raw -r 48000 -e signed -b 16 -c 1 '" + raw +
        "' -n silence 1 0.002 1% reverse silence 1 0.002 1% reverse stat 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    measured m;
    if (!pipe)
        return m;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::sscanf(line, "Length (seconds): %lf", &m.seconds);
        std::sscanf(line, "Rough   frequency: %lf", &m.hz);
    }
    pclose(pipe);
    return m;
}

measured played(unit_outcome outcome, const std::string& raw) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    std::string error;
    auto out = platform::sdl_tone::open(error);
    EXPECT_NE(out, nullptr) << error;
    if (!out)
        return {};
    sound_verdict(*out, outcome);
    // The disk driver writes in real time: long enough for the longest tone.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    out.reset();
    return measure(raw);
}

} // namespace

TEST(verdict_sound, pass_is_short_and_high_fail_long_and_low) {
    ASSERT_EQ(std::system("sox --version >/dev/null 2>&1"), 0) << "sox is missing";
    temp_folder folder;
    const measured pass = played(unit_outcome::pass, folder.file("pass.raw"));
    EXPECT_NEAR(pass.hz, 1760, 60);
    EXPECT_NEAR(pass.seconds, 0.15, 0.03);
    const measured fail = played(unit_outcome::fail, folder.file("fail.raw"));
    EXPECT_NEAR(fail.hz, 220, 20);
    EXPECT_NEAR(fail.seconds, 0.8, 0.05);
    EXPECT_GT(fail.seconds, 4 * pass.seconds);
}
