// The refresh thread of the toolkit (double-click window, list glide, scroll indicator fade;
// every 15 ms while any of them is under way): a loop around one pass that tests call directly.
// The run of the window owns the thread; the registry it works on knows nothing of it.
#pragma once

#include <stop_token>
#include <thread>

class ui_mgr;

// The next scroll position of a list gliding from `scroll` toward `target`.
int glide_step(int scroll, int target, int row_height);

// True while something is under way: a list gliding or its indicator fading, or a press
// waiting for its double click.
bool refresh_pass(ui_mgr& ui);
void refresh_thread(ui_mgr& ui, std::stop_token stop);

// The thread, from its start to stop() or its end; stopped before the window it paints goes.
class refresh_worker {
  public:
    explicit refresh_worker(ui_mgr& ui);
    ~refresh_worker() { stop(); }
    refresh_worker(const refresh_worker&) = delete;
    refresh_worker& operator=(const refresh_worker&) = delete;
    void stop();

  private:
    std::jthread thread_;
};
