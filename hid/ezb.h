// ezb: the maker's report-driven devices (2.4 GHz sets, gaming mice, devices in firmware
// upgrade mode, one receiver model). A scan identifies each by a short question and answer
// over output and input reports and keeps what it learned in a table of 20 entries.
#pragma once

#include "hid/hid_bus.h"

#include <array>
#include <string>
#include <vector>

struct ezb_entry {
    std::string path;
    int kind = 0;
    int report_length = 0;
    std::string model;
    std::string vid_pid_text;
    std::string product;
    int info_a = 0, info_b = 0, info_c = 0, info_d = 0, info_e = 0;
};

namespace ezb_kind {
inline constexpr int wireless_set = 1;
inline constexpr int gaming_mouse = 2;
inline constexpr int firmware_upgrade = 3;
inline constexpr int receiver_584k = 4;
} // namespace ezb_kind

class ezb {
  public:
    static constexpr int capacity = 20;
    static constexpr int command_reads = 12;

    // Runs one scan, as the program does at start.
    ezb(hid::bus& b, hid::timing& t);

    void scan();
    // Sends [report ID, code, param, 0...] and reads the answer into `reply` (report_length
    // bytes); returns the byte count of the last read.
    int command(int entry, std::uint8_t code, std::uint8_t param, std::uint8_t* reply);
    // Sends the caller's request (report_length bytes; for kind 3 byte 8 becomes the XOR of
    // bytes 3 to 7) and reads the answer as command does.
    int transact(int entry, std::uint8_t* request, std::uint8_t* reply);
    // What became of a request sent once: not sent, sent and unanswered, or answered.
    enum class sent { not_sent, unanswered, answered };
    // Sends `request` once and waits for an answer as long as `command` does, without sending
    // it again: for a request that starts something on the device (pairing), which a second
    // copy would start over.
    sent send_once(int entry, const std::vector<std::uint8_t>& request, std::uint8_t* reply);
    std::string model_name(int entry) const;

    std::array<ezb_entry, capacity> entries;
    int entry_count = 0;

  private:
    void examine(const hid::interface_info& info);
    void identify(hid::device& dev, const hid::interface_info& info);
    void read_details(int entry);
    int exchange(int entry, const std::vector<std::uint8_t>& request, std::uint8_t* reply);

    hid::bus& bus_;
    hid::timing& timing_;
};
