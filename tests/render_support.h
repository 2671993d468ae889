// A set-up main window painted into an image surface, with a fake window host.
#pragma once

#include "app/quor_dlg.h"
#include "fake_window.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Builds the main window at a chosen screen size, without its threads, and paints it into a
// surface whose pixels tests can read. The constructor fills the environment and runs
// OnInitDialog; paint_all and paint then return the dialog's own surface by reference, not a copy.
struct painted_window {
    explicit painted_window(int w, int h, int language = 1033,
                            std::string exe = TESTAP_TEST_DATA "/testap",
                            const std::function<void(CQuorDlg::environment&)>& adjust = {})
        : ui(), dlg(ui, keys, exe_dir) {
        CQuorDlg::environment env;
        env.screen_w = w;
        env.screen_h = h;
        env.language_id = language;
        env.executable_path = std::move(exe);
        env.start_threads = false;
        // Runs after the defaults and before OnInitDialog, so a caller can override any of them.
        if (adjust)
            adjust(env);
        dlg.OnInitDialog(window, env);
    }

    const gfx::surface& paint_all() {
        const gfx::rect all{0, 0, dlg.screen_w(), dlg.screen_h()};
        return dlg.on_paint(std::span(&all, 1));
    }
    const gfx::surface& paint(const gfx::rect& r) { return dlg.on_paint(std::span(&r, 1)); }

    fake_window window;
    key_table keys;
    std::string exe_dir;
    ui_mgr ui;
    // Must stay last: its constructor takes ui, keys and exe_dir, and members are built in the
    // order declared.
    CQuorDlg dlg;
};

// The grey level of a colour drawn with alpha a over black: what the composite shows.
inline int over_black(int level, int alpha) {
    // Adding 127 rounds to nearest: level 24 at alpha 240 gives 5887 / 255 = 23, where truncation
    // gives 22.
    return (level * alpha + 127) / 255;
}

inline ::testing::AssertionResult is_grey(gfx::argb p, int level, int tolerance = 2) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (std::abs(r - level) <= tolerance && std::abs(g - level) <= tolerance &&
        std::abs(b - level) <= tolerance)
        return ::testing::AssertionSuccess();
    char buf[64];
    std::snprintf(buf, sizeof buf, "pixel 0x%08X is not grey %d", p, level);
    return ::testing::AssertionFailure() << buf;
}
