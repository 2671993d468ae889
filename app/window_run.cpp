/*
 * Builds what the main window needs, runs it and takes it down in a fixed order. run_main_window()
 * reads the station's settings, opens the sound and the record writer, then runs the dialog while
 * a run_control lets the outside end it. Both the normal end and finish_now() go through
 * running::finish(), which records the last unit before the sources and the writer stop. Objects
 * the dialog uses are declared before it, so they outlive it.
 */
#include "app/window_run.h"

#include "app/version.h"

#include "app/station_config.h"
#include "platform/system.h"
#include "results/record_writer.h"
#include "widgets/refresh.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

class running final : public run_control {
  public:
    running(window_run& run, CQuorDlg& dlg, results::record_writer& records)
        : run_(run), dlg_(dlg), records_(records) {}

    void quit() override {
        dlg_.quit_requested = 1;
        run_.window.end_modal();
    }
    // Unlike quit(), this does the work before it returns instead of leaving it to
    // run_main_window(), which may never get to continue.
    void finish_now() override {
        dlg_.quit_requested = 1;
        finish();
        run_.window.end_modal();
    }
    // UI thread; once. The unit in progress is a result too: it is recorded while everything
    // it came from still stands.
    void finish() {
        // After finish_now() ends the modal loop, run_main_window() calls finish() again; the flag
        // makes that second call do nothing.
        if (finished_)
            return;
        finished_ = true;
        dlg_.end_unit();
        // The operator who quits sees (and hears) how the last unit ended before the window
        // goes: at most a second.
        if (dlg_.closed_by_operator() && dlg_.show_final_verdict())
            std::this_thread::sleep_for(std::chrono::seconds(1));
        for (const std::function<void()>& stop : run_.stop_sources)
            stop();
        // The writer stops last, after the unit has ended and the sources can no longer bring
        // input for another.
        records_.stop();
    }

  private:
    window_run& run_;
    CQuorDlg& dlg_;
    results::record_writer& records_;
    bool finished_ = false;
};

} // namespace

void sound_verdict(platform::tone_output& out, unit_outcome outcome) {
    switch (outcome) {
    case unit_outcome::pass:
        out.play(1760, 150);
        return;
    case unit_outcome::fail:
    case unit_outcome::error:
        out.play(220, 800);
        return;
    case unit_outcome::aborted:
        return;
    }
}

std::unique_ptr<platform::display_claim>
claim_display_for_devices(const std::function<void(const std::string&)>& message_box) {
    std::string display;
    auto claim = platform::claim_display(display);
    if (!claim) {
        // A name such as ":0" reads as "display :0"; a name that does not start with a colon is
        // put in as it is.
        const std::string text =
            "another copy of testap already tests devices on " +
            (display.front() == ':' ? "display " + display : display) +
            ": it takes every report and records every unit, so this one does not start. Close "
            "that one first, or test there.";
        message_box(text);
    }
    return claim;
}

int run_main_window(window_run& run, const std::function<void(run_control*)>& on_running) {
    // Set first, because both the fallback settings folder and the dialog below take it.
    run.exe_dir = platform::folder_of(run.env.executable_path);
    // Without folders given (the input benchmark) the settings are the program's folder's.
    if (run.env.settings.folders().empty())
        run.env.settings = settings_files("", run.exe_dir, {});
    run.env.station = read_station_config(run.env.settings.find("testap.ini"), run.results_server);
    const station_config& station = run.env.station;
    run.env.identity = run.identity;
    // The prefixes go in after the copy of run.identity, which would otherwise overwrite them.
    run.env.identity.operator_prefix = station.operator_prefix;
    run.env.identity.work_order_prefix = station.work_order_prefix;
    run.env.program_version = program_version;
    std::unique_ptr<platform::tone_output> tone;
    if (station.sound && run.open_sound) {
        std::string why;
        tone = run.open_sound(why);
        // A missing sound output is not fatal: env.sound is then not set here and the run goes on.
        if (!tone)
            std::fprintf(stderr, "testap: no sound output (%s); verdicts are shown, not sounded\n",
                         why.c_str());
    }
    if (tone)
        run.env.sound = [out = tone.get()](unit_outcome o) { sound_verdict(*out, o); };
    results::record_writer records(
        results::station_settings(station.station, station.results_file, station.results_server));
    run.env.records = &records;
    // Made before the dialog and stopped after its block, so the refresh thread is there for the
    // dialog's whole life.
    refresh_worker refresh(run.ui);
    {
        CQuorDlg dlg(run.ui, run.keys, run.exe_dir);
        dlg.OnInitDialog(run.window, run.env);
        running control(run, dlg, records);
        if (on_running)
            on_running(&control);
        run.window.run_modal(dlg, std::chrono::milliseconds(8));
        if (on_running)
            on_running(nullptr);
        // The last unit is recorded while the dialog's threads still run; stop_threads() comes
        // after it. The control has already been withdrawn through on_running(nullptr), so nobody
        // outside is left with a pointer to it when the block ends.
        control.finish();
        dlg.stop_threads();
    }
    // The refresh thread works on the window: it stops before the window goes away.
    refresh.stop();
    run.ui.set_owner(nullptr);
    return 0;
}
