#include "features/maker/maker_listener.h"

#include "widgets/text.h"

#include <algorithm>

int maker_listener::register_usage(int usage_page, int usage) {
    const _HID_L pair{usage_page, usage};
    if (std::find(usages_.begin(), usages_.end(), pair) != usages_.end())
        return 0;
    usages_.push_back(pair);
    return register_ && register_(usage_page, usage) ? 1 : -1;
}

void maker_listener::on_interface_arrival(const std::string& path) {
    auto dev = bus_.open(path, hid::access::none);
    if (!dev)
        return;
    const hid::interface_info& i = dev->info();
    std::string line;
    if (i.usage == 1 && i.usage_page >= 0xFF00 && i.input_length > 2) {
        const int r = register_usage(i.usage_page, 1);
        const char* status = r == 1 ? "add listen" : r == 0 ? "exist" : "add listen error";
        line = format_text("[%s] Usage Page: %04X , Usage: %04X , Path: %s", status, i.usage_page,
                           i.usage, path.c_str());
    } else {
        line = format_text(
            "Usage Page: %04X , Usage: %04X , Feature len: %d , output len: %d , input len: %d , "
            "Path: %s",
            i.usage_page, i.usage, i.feature_length, i.output_length, i.input_length, path.c_str());
    }
    log_ += line + "\r\n";
    ui_.set_widget_text("test", log_);
}
