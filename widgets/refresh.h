// The refresh thread of the toolkit (double-click window, list glide, scroll indicator fade;
// every 15 ms): a loop around one pass that tests call directly.
#pragma once

#include <chrono>
#include <stop_token>

class ui_mgr;

// The next scroll position of a list gliding from `scroll` toward `target`.
int glide_step(int scroll, int target, int row_height);

void refresh_pass(ui_mgr& ui);
void refresh_thread(ui_mgr& ui, std::stop_token stop);

// Sleeps, or returns early (false) when a stop is requested.
bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds period);
