// The vendor report listener: which (usage page, usage) pairs of HID interfaces the program
// listens to, and what it does when an interface arrives.
#pragma once

#include "hid/hid_bus.h"
#include "widgets/ui_mgr.h"

#include <functional>
#include <string>
#include <vector>

struct _HID_L {
    int usage_page = 0;
    int usage = 0;
    friend bool operator==(const _HID_L&, const _HID_L&) = default;
};

class maker_listener {
  public:
    // Asks the platform to deliver the input reports of interfaces with this pair; false when
    // it cannot.
    using registrar = std::function<bool(int usage_page, int usage)>;

    maker_listener(ui_mgr& ui, hid::bus& bus) : ui_(ui), bus_(bus) {}
    void connect(registrar r) { register_ = std::move(r); }

    // 1 newly registered, 0 already in the list, -1 new but the registration failed (the pair
    // stays in the list and is not tried again).
    int register_usage(int usage_page, int usage);
    void on_interface_arrival(const std::string& path);

    const std::vector<_HID_L>& usages() const { return usages_; }
    const std::string& log() const { return log_; }

  private:
    ui_mgr& ui_;
    hid::bus& bus_;
    registrar register_;
    std::vector<_HID_L> usages_;
    std::string log_;
};
