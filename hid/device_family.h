// A family of the maker's devices driven through feature reports: its list of records, rebuilt
// by a scan of every present interface, and the lock that also serialises its transactions.
#pragma once

#include "hid/feature_transaction.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hid {

template <class Record> class device_family : public transaction_owner {
  public:
    device_family(bus& b, timing& t, const char* what) : transaction_owner(b, t), what_(what) {}

    void scan() {
        std::lock_guard guard(lock);
        devices_.clear();
        for (const interface_info& info : hid_bus().enumerate().interfaces) {
            try {
                if (auto record = examine(info))
                    devices_.push_back(std::move(*record));
            } catch (const std::exception&) {
                // One interface's failure ends the work on that interface only.
            }
        }
    }

    std::size_t count() {
        std::lock_guard guard(lock);
        return devices_.size();
    }

    // Throws std::invalid_argument for an index outside the list: a caller error.
    Record device(int index) {
        std::lock_guard guard(lock);
        if (index < 0 || static_cast<std::size_t>(index) >= devices_.size())
            throw std::invalid_argument(std::string(what_) + " " + std::to_string(index) +
                                        " does not exist");
        return devices_[static_cast<std::size_t>(index)];
    }
    std::string device_path(int index) { return device(index).path; }

  protected:
    static constexpr std::size_t string_buffer = 256;

    // Opens an interface of 9-byte feature reports and reads indexed string `index` into the
    // zeroed buffer; null for an interface that cannot be opened or has other reports.
    std::unique_ptr<hid::device> open_with_string(const interface_info& info, int index,
                                                  std::uint8_t (&buffer)[string_buffer]) {
        // The listing has the lengths already: what cannot be of the family is never opened.
        if (info.feature_length != frame_size)
            return nullptr;
        auto dev = hid_bus().open(info.path, access::none);
        if (!dev || dev->info().feature_length != frame_size)
            return nullptr;
        std::fill(std::begin(buffer), std::end(buffer), 0);
        dev->indexed_string(index, buffer);
        return std::move(dev.dev);
    }

    // The record of an interface that belongs to the family; nothing for any other.
    virtual std::optional<Record> examine(const interface_info& info) = 0;
    std::vector<Record> devices_;

  private:
    const char* what_;
};

} // namespace hid
