// The set-up main window at 1920 x 1080 on a fake window host, for the benchmarks.
#pragma once

#include "app/quor_dlg.h"
#include "fake_window.h"

struct bench_window {
    bench_window() : ui(), dlg(ui, keys, exe_dir) {
        CQuorDlg::environment env;
        env.screen_w = 1920;
        env.screen_h = 1080;
        env.executable_path = TESTAP_TEST_DATA "/testap";
        env.start_threads = false;
        dlg.OnInitDialog(window, env);
        window.cursor = {960, 540};
        const gfx::rect all{0, 0, 1920, 1080};
        dlg.on_paint(std::span(&all, 1)); // the first paint builds the layers
    }
    fake_window window;
    key_table keys;
    std::string exe_dir;
    ui_mgr ui;
    CQuorDlg dlg;
};
