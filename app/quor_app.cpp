#include "app/quor_app.h"

#include "app/quor_dlg.h"
#include "platform/sdl_window.h"
#include "platform/system.h"
#include "res/resources.h"

#include <chrono>
#include <cstdio>

int CQuorApp::InitInstance(ui_mgr& ui, key_table& keys, std::string& exe_dir) {
    std::string error;
    auto display = platform::sdl_display::open(error);
    if (!display) {
        std::fprintf(stderr,
                     "testap: cannot open a display (%s).\n"
                     "testap: run it on a graphical desktop, or set DISPLAY, or start it with "
                     "xvfb-run.\n",
                     error.c_str());
        return 1;
    }
    platform::sdl_window window(*display, "Test AP", res::find_png(res::app_icon));
    if (!window.ok()) {
        std::fprintf(stderr, "testap: cannot create the window (%s).\n", window.error().c_str());
        return 1;
    }
    const gfx::rect screen = display->primary_bounds();
    CQuorDlg::environment env;
    env.screen_w = screen.w;
    env.screen_h = screen.h;
    env.language_id = platform::system_language_id();
    env.executable_path = platform::executable_path();
    {
        CQuorDlg dlg(ui, keys, exe_dir);
        dlg.OnInitDialog(window, env);
        window.run_modal(dlg, std::chrono::milliseconds(8));
        dlg.stop_threads();
    }
    // The refresh thread works on the window: it stops before the window goes away.
    ui.stop_refresh_thread();
    ui.set_owner(nullptr);
    return 0;
}
