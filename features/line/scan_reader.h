// Barcode scans: a scanner is a keyboard that types fast, one key at a time. Its characters
// arrive less than 15 ms apart, each key released before the next goes down, and end with
// Enter; no hand types like that (keys pressed together, as by a palm, are no scan). A scanner
// the station names types scans at any speed.
#pragma once

#include "platform/raw_input.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

class scan_reader {
  public:
    static constexpr std::uint64_t max_gap_us = 15000;
    // Fewer characters than this are a hand that rolled over keys, not a scan.
    static constexpr std::size_t min_length = 3;
    // Longer scans are cut here (and then still refused as too long): no label carries more.
    static constexpr std::size_t max_length = 256;

    struct scan {
        std::uint64_t device = 0;
        std::string text;
        std::uint64_t started_us = 0; // the first character's press
    };

    // Each key packet with its time stamp. A finished scan comes back with its Enter.
    std::optional<scan> on_key(const key_packet& k, std::uint64_t time_us, bool named_scanner);
    // Whether the device is in the middle of what may be a scan.
    bool typing_fast(std::uint64_t device) const;
    void forget(std::uint64_t device) { bursts_.erase(device); }

  private:
    struct burst {
        std::string text;
        std::uint64_t last_press_us = 0, started_us = 0;
        bool shift = false;
        std::set<std::uint16_t> held; // keys down, Shift aside
    };
    std::map<std::uint64_t, burst> bursts_;
};

// The character a key types on a US layout, or 0 for a key that types none.
char typed_character(std::uint16_t vkey, bool shift);
