// Device simulators behind the HID bus interface: the maker's wired mice, receivers and
// report-driven devices, ordinary mice and keyboards, and the faults real devices show. They
// count opens and closes so that tests can prove no handle is left open.
#pragma once

#include "hid/hid_bus.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sim {

// What one simulated interface does. The defaults make an ordinary interface that answers
// nothing.
class model {
  public:
    virtual ~model() = default;
    hid::interface_info info;
    std::string product = "Simulated device";
    std::map<int, std::vector<std::uint8_t>> strings; // raw string descriptor bytes
    bool unplugged = false;
    int unplug_after_opens = -1; // vanishes once opened this many times
    int opens = 0;

    virtual bool get_feature(std::uint8_t* /*frame*/) { return false; }
    virtual bool set_feature(const std::uint8_t* /*frame*/) { return false; }
    virtual hid::io_result write(std::span<const std::uint8_t> data) {
        writes.emplace_back(data.begin(), data.end());
        return {static_cast<int>(data.size()), hid::outcome::completed};
    }
    virtual hid::io_result read(std::span<std::uint8_t> /*buffer*/) {
        ++reads;
        return {0, hid::outcome::incomplete};
    }
    std::vector<std::vector<std::uint8_t>> writes;
    int reads = 0;
    // Input reports waiting in the handle's queue before anything is asked (an answer to an
    // earlier request that came late), read first; and how many were dropped unread.
    std::deque<std::vector<std::uint8_t>> queued;
    int discarded = 0;
};

// The 9-byte feature protocol: busy while `busy_reads` remain, then the reply of the last
// request with the ready bit after `late_reads` more reads.
class feature_model : public model {
  public:
    int busy_reads = 0;
    bool busy_forever = false;
    bool never_answer = false;
    int late_reads = 0;
    bool garbage = false;
    std::uint8_t ready_flags = 0x40; // what the ready reply carries in byte 1's top bits
    int busy_after_requests = -1;    // busy for ever once it has taken this many requests
    bool replies_lag = false;        // flags ready with the reply of the request before
    // Refuses SET_FEATURE from this request on (1 the first), while GET_FEATURE still
    // answers with the last reply, echo and ready bit and all.
    int writes_fail_from = -1;
    std::vector<std::vector<std::uint8_t>> requests;
    // While it points to false, every feature read waits (a device that takes its time).
    std::atomic<bool>* hold_answers = nullptr;

    bool get_feature(std::uint8_t* frame) override;
    bool set_feature(const std::uint8_t* frame) override;

  protected:
    // The reply bytes 2 to 8 for a request (byte 1 is the command, echoed).
    virtual void answer(const std::uint8_t* request, std::uint8_t* reply) = 0;

  private:
    bool has_reply_ = false;
    int wait_ = 0;
    std::uint8_t reply_[9] = {};
    std::uint8_t previous_reply_[9] = {0, 0x40};
};

class wired_mouse : public feature_model {
  public:
    // A mouse with a signature, an EEPROM of `eeprom_size` bytes, and an identity if given.
    wired_mouse(std::string path, int eeprom_size, int identity = -1);
    std::vector<std::uint8_t> eeprom;
    int eeprom_writes = 0;
    bool forgets_writes = false; // acknowledges every write and keeps none

  protected:
    void answer(const std::uint8_t* request, std::uint8_t* reply) override;
};

class receiver : public feature_model {
  public:
    explicit receiver(std::string path);
    std::uint8_t channel = 5;
    std::uint8_t address[5] = {0xE7, 0xE7, 0xE7, 0x12, 0x34};
    std::vector<std::uint8_t> pairings;

  protected:
    void answer(const std::uint8_t* request, std::uint8_t* reply) override;
};

// A report-driven device: `respond` turns a request into the input report that answers it
// (empty: no answer, the read stays pending).
class report_device : public model {
  public:
    std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> respond;
    int answer_after_reads = 0; // answers only from this read on
    hid::io_result read(std::span<std::uint8_t> buffer) override;
};

// Descriptor bytes in the order a device sends them: UTF-16 text, low byte first.
std::vector<std::uint8_t> utf16_bytes(const std::string& ascii);

class bus final : public hid::bus {
  public:
    std::vector<std::shared_ptr<model>> devices;
    int opens = 0;
    int closes = 0;
    std::atomic<int> enumerations{0};

    template <class M> std::shared_ptr<M> add(std::shared_ptr<M> m) {
        devices.push_back(m);
        return m;
    }
    // An ordinary mouse, keyboard or the like, of no interest to the program.
    void add_ordinary(int n);

    hid::enumeration enumerate() override;
    hid::opened open(const std::string& path, hid::access mode) override;
};

// A clock that only moves when the code under test sleeps.
class clock final : public hid::timing {
  public:
    void sleep_ms(int ms) override {
        sleeps.push_back(ms);
        now += static_cast<std::uint32_t>(ms);
    }
    std::uint32_t tick_ms() override { return now; }
    std::vector<int> sleeps;
    std::uint32_t now = 123456;
};

} // namespace sim
