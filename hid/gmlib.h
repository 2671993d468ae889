// gmlib: the maker's wired mice. They sign themselves in USB string 120 and keep a device
// identity in their EEPROM, reached through the feature report protocol.
#pragma once

#include "hid/device_family.h"

#include <set>
#include <string>
#include <vector>

struct _DEVICE_ {
    std::string path;
    int ident_4 = 0;
    int model_type = 0;
    int ident_5 = 100;
    std::string product;
    int vendor_id = 0;
    int product_id = 0;
    int firmware = 0;
    int eeprom_size = 0;
    int reserved = 0;
};

class gmlib : public hid::device_family<_DEVICE_> {
  public:
    static constexpr int signature_string = 120;
    static constexpr int second_string = 200;
    static constexpr int identity_address = 0xFFFC;
    static constexpr int marker_address = 0xFFFE;
    static constexpr std::uint8_t identity_marker = 0x12;

    // Runs one scan, as the program does at start.
    gmlib(hid::bus& b, hid::timing& t);

    // The mouse's 16-bit identity, assigning one when it has none, and its EEPROM size stored
    // in its record. A mouse that gives no clear EEPROM answer gets nothing written and 0.
    // An identity is written at most once a run to a mouse, and read back: a mouse that does
    // not keep it gets 0, and `keeps_no_identity` says so from then on.
    int identify(const std::string& path);
    bool keeps_no_identity(const std::string& path) const;
    int eeprom_read(const std::string& path, int address, std::uint8_t* reply);
    int eeprom_write_byte(const std::string& path, int address, std::uint8_t value);
    int eeprom_write_pair(const std::string& path, int address, std::uint8_t low,
                          std::uint8_t high);
    void request_string(const std::string& path, int index);

  protected:
    std::optional<_DEVICE_> examine(const hid::interface_info& info) override;

  private:
    bool read_identity(const std::string& path, std::uint8_t* reply);
    enum class written { kept, refused, not_kept };
    written write_identity(const std::string& path, int identity);

    std::set<std::string> written_;   // paths given an identity this run
    std::set<std::string> forgetful_; // of those, the ones that did not keep it
};
