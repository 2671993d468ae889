// Walks the devices libudev knows in one subsystem.
#pragma once

#include <libudev.h>

namespace platform {

// Calls fn with each device of the subsystem; the device is released after the call.
template <class F> void for_each_udev_device(udev* ctx, const char* subsystem, F&& fn) {
    udev_enumerate* e = udev_enumerate_new(ctx);
    if (!e)
        return;
    udev_enumerate_add_match_subsystem(e, subsystem);
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        if (udev_device* d = udev_device_new_from_syspath(ctx, udev_list_entry_get_name(entry))) {
            fn(d);
            udev_device_unref(d);
        }
    }
    udev_enumerate_unref(e);
}

} // namespace platform
