// What a page does beyond its widgets. The dialog asks the page shown and names none: a page
// reads what it lists as it opens, steers its own view and follows time while it is shown.
#pragma once

#include "features/mouse/wheel_notches.h"
#include "features/timing/timing_page.h"
#include "platform/raw_input.h"
#include "widgets/ui_mgr.h"

#include <functional>
#include <string>

class window_page {
  public:
    virtual ~window_page() = default;
    // As the page opens.
    virtual void on_show() {}
    // Each packet while the page is shown; the tests see every packet too.
    virtual void on_input(const raw_packet&) {}
    // It changes with time while it is shown (the window's tick keeps running), and the tick.
    virtual bool follows_time() const { return false; }
    virtual void on_tick() {}
    // A device came or went while the page is shown.
    virtual void on_devices_changed() {}
};

// The Timing page: the arrow keys, Home and V, the wheel and a drag with the left button move
// its view, and it follows the reports four times a second.
class timing_view_page final : public window_page {
  public:
    timing_view_page(timing_page& page, ui_mgr& ui) : page_(page), ui_(ui) {}
    void on_input(const raw_packet& packet) override;
    bool follows_time() const override { return true; }
    void on_tick() override;

  private:
    static constexpr int ticks_between_refreshes = 31; // of 8 ms
    timing_page& page_;
    ui_mgr& ui_;
    bool dragging_ = false;
    wheel_notches wheel_; // the wheel zooms a notch at a time
    int ticks_ = 0;
};

// A list of the maker's devices: read as it opens, and again, keeping the selected row, when a
// device comes or goes.
class device_list_page final : public window_page {
  public:
    using reader = std::function<void(const std::string& list, bool keep_selection)>;
    device_list_page(std::string list, reader read) : list_(std::move(list)), read_(read) {}
    void on_show() override { read_(list_, false); }
    void on_devices_changed() override { read_(list_, true); }

  private:
    std::string list_;
    reader read_;
};
