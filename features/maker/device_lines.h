// The lines of the device list: one per attached device of the maker (wired mice, receivers,
// the devices that answer over output and input reports), as plain data that the device list
// page and `testap --list-devices` both show.
#pragma once

#include "hid/ezb.h"
#include "hid/gm_rx_lib.h"
#include "hid/gmlib.h"

#include <cstdint>
#include <string>
#include <vector>

struct device_access {
    gmlib& wired;
    gm_rx_lib& receivers;
    ezb& reports;
};

// What the list says of one device; -1 or empty where the device has no such figure.
// What a row of the device list stands for, which decides what a double click on it may send.
enum class device_kind { wired_mouse, receiver, wireless_set, other };

struct device_line {
    device_kind kind = device_kind::other;
    int entry = -1;   // a report device's entry, for those that speak the report protocol
    std::string text; // the row as the list shows it, "\r\n" between its lines
    std::string path; // the interface the row stands for, when it has one
    std::string model;
    int firmware = -1;
    int identity = -1;              // a wired mouse's EEPROM identity
    bool identity_not_kept = false; // acknowledged the identity written and kept none
    int eeprom_kb = -1;
    std::string sensor;
    int channel = -1;
    int dpi = -1;
    int battery = -1;
};

// Rescans all three families and reads one line per device, in the list's order. Identifying
// a wired mouse writes an identity into its EEPROM when it has none. A device that does not
// answer says `no_answer` where its figures would be: zeros would look like a result.
std::vector<device_line> read_device_lines(device_access& devices,
                                           const std::string& no_answer = "no answer");

// The texts, for the lines above and the receiver list.
std::string wired_line(const _DEVICE_& d, int identity);
std::string receiver_line(const _DEVICE_RX_& d, const std::uint8_t* reply);
std::string silent_receiver_line(const _DEVICE_RX_& d, const std::string& no_answer);
std::string gaming_line(const ezb_entry& e);
const char* wired_model_name(int model_type);
const char* sensor_name(int number);
const char* gaming_model_name(int info_b);
const char* device_type_name(int type);
