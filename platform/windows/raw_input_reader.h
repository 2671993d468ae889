// Raw Input: the reports of every mouse and keyboard of the machine, from the WM_INPUT messages
// of a window, also while another window has the focus. One message drains every report queued
// behind it (GetRawInputBuffer), so an 8000 Hz mouse costs one wake per batch. Windows gives a
// report no time of its own: each is stamped with QueryPerformanceCounter when its message is
// taken, and reports of one device drained together share that stamp. They are sent with no
// stamp (time_us 0), so that no interval between them counts as the device's.
#pragma once

#include "platform/input_source.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The packet of one raw input report, or none for a device type the tests do not read. Raw
// Input's button and key flags are the packets' own.
std::optional<raw_packet> packet_of(const RAWINPUT& input, std::uint64_t time_us);

// Reports of one device that share a batch's stamp lose it (time_us 0, time_ms kept): their
// intervals are not known. A device with one report in the batch keeps its stamp.
void unstamp_shared(std::vector<raw_packet>& batch);

// Microseconds of the performance counter.
std::uint64_t performance_time_us();

class raw_input_reader {
  public:
    explicit raw_input_reader(input_source::sink deliver) : deliver_(std::move(deliver)) {}

    // Mice and keyboards for `window` (input sink, device arrivals); false with the reason.
    bool register_for(HWND window, std::string& error);
    // On WM_INPUT: this message's report and every one queued behind it, delivered at once.
    void on_wm_input(HRAWINPUT input);
    // On WM_INPUT_DEVICE_CHANGE: the device with what it says of itself, or its departure.
    void on_device_change(WPARAM change, HANDLE device);

    std::uint64_t batches() const { return batches_; }

  private:
    void take(const RAWINPUT& input, std::uint64_t time_us);
    void drain_queue(std::uint64_t time_us);

    input_source::sink deliver_;
    std::vector<raw_packet> packets_;
    std::vector<std::uint64_t> buffer_;     // 8-byte aligned, as GetRawInputBuffer wants it
    std::atomic<std::uint64_t> batches_{0}; // read by tests on another thread
};

} // namespace platform
