// The two animation loops: the refresh thread (double-click window, list glide, scroll
// indicator fade; every 15 ms) and the animation thread (track reveal, notice life; every
// 20 ms). Each thread is a loop around one pass that tests call directly.
#pragma once

#include <chrono>
#include <stop_token>

class ui_mgr;
class renderer;
struct scene;

namespace platform {
class window_host;
}

// The next scroll position of a list gliding from `scroll` toward `target`.
int glide_step(int scroll, int target, int row_height);

void refresh_pass(ui_mgr& ui);
void refresh_thread(ui_mgr& ui, std::stop_token stop);

void animation_pass(scene& sc, const renderer& painter, platform::window_host& window);
void animation_thread(scene& sc, const renderer& painter, platform::window_host& window,
                      std::stop_token stop);

// Sleeps, or returns early (false) when a stop is requested.
bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds period);
