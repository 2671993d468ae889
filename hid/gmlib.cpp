#include "hid/gmlib.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::uint8_t eeprom_command = 0x02;
enum eeprom_op : std::uint8_t { op_read = 0, op_write_byte = 1, op_write_pair = 2 };

void eeprom_request(std::uint8_t* r, eeprom_op op, int address, std::uint8_t a, std::uint8_t b) {
    r[0] = 0;
    r[1] = eeprom_command;
    r[2] = op;
    r[3] = static_cast<std::uint8_t>(address & 0xFF);
    r[4] = static_cast<std::uint8_t>((address >> 8) & 0xFF);
    r[5] = 0;
    r[6] = a;
    r[7] = b;
    r[8] = 0x12;
}

// The MSVC runtime's generator, whose values lie between 0 and 32767: the identities it gives
// never have their top bit set.
int first_random_value(std::uint32_t seed) {
    const std::uint32_t next = seed * 214013u + 2531011u;
    return static_cast<int>((next >> 16) & 0x7FFF);
}

} // namespace

gmlib::gmlib(hid::bus& b, hid::timing& t) : device_family(b, t, "wired mouse") {
    scan();
}

std::optional<_DEVICE_> gmlib::examine(const hid::interface_info& info) {
    std::uint8_t buf[string_buffer];
    auto dev = open_with_string(info, signature_string, buf);
    if (!dev)
        return std::nullopt;
    // Raw bytes of the descriptor, not characters: "G4" as two UTF-16 units does not match.
    if (buf[0] != 0x47 || buf[1] != 0x34)
        return std::nullopt;
    _DEVICE_ d;
    d.path = info.path;
    d.firmware = buf[2];
    d.model_type = buf[3];
    d.ident_4 = buf[4];
    d.ident_5 = buf[5];
    d.vendor_id = info.vendor_id;
    d.product_id = info.product_id;
    d.product = dev->product_string();
    dev->indexed_string(second_string, buf);
    return d;
}

int gmlib::eeprom_read(const std::string& path, int address, std::uint8_t* reply) {
    std::uint8_t request[hid::frame_size];
    eeprom_request(request, op_read, address, 0, 0);
    return hid::feature_transaction(*this, path, request, reply, 0);
}

// A write counts as done only when the device answered it as an EEPROM command.
int gmlib::eeprom_write_byte(const std::string& path, int address, std::uint8_t value) {
    std::uint8_t request[hid::frame_size];
    eeprom_request(request, op_write_byte, address, value, 0);
    return hid::feature_transaction(*this, path, request, request, 1) &&
           request[1] == eeprom_command;
}

int gmlib::eeprom_write_pair(const std::string& path, int address, std::uint8_t low,
                             std::uint8_t high) {
    std::uint8_t request[hid::frame_size];
    eeprom_request(request, op_write_pair, address, low, high);
    return hid::feature_transaction(*this, path, request, request, 1) &&
           request[1] == eeprom_command;
}

// The identity bytes, read twice: only a reply that echoes the EEPROM command and says the same
// both times may lead to a write. A device whose ready flag lags behind hands out the reply
// of an earlier command, and a stray write would change its identity for good.
bool gmlib::read_identity(const std::string& path, std::uint8_t* reply) {
    std::uint8_t again[hid::frame_size] = {};
    return eeprom_read(path, identity_address, reply) && reply[1] == eeprom_command &&
           eeprom_read(path, identity_address, again) && again[1] == eeprom_command &&
           std::equal(reply + 2, reply + 5, again + 2);
}

// Writes the identity and the marker that makes it final, and reads them back: an echo says
// only that the mouse took the command, not that its EEPROM kept what it was sent.
gmlib::written gmlib::write_identity(const std::string& path, int identity) {
    const bool stored =
        eeprom_write_pair(path, identity_address, static_cast<std::uint8_t>(identity & 0xFF),
                          static_cast<std::uint8_t>(identity >> 8));
    clock().sleep_ms(2);
    // The marker makes the identity final: never on an identity the mouse did not take.
    if (!stored)
        return written::refused;
    eeprom_write_byte(path, marker_address, identity_marker);
    clock().sleep_ms(10);
    std::uint8_t back[hid::frame_size] = {};
    return read_identity(path, back) && back[4] == identity_marker &&
                   back[2] + 256 * back[3] == identity
               ? written::kept
               : written::not_kept;
}

bool gmlib::keeps_no_identity(const std::string& path) const {
    std::lock_guard guard(const_cast<gmlib*>(this)->lock);
    return forgetful_.contains(path);
}

int gmlib::identify(const std::string& path) {
    std::uint8_t reply[hid::frame_size] = {};
    // A mouse that does not answer must not be given a random identity: its EEPROM state is
    // unknown, and a write could land on a device that is only slow.
    if (!read_identity(path, reply))
        return 0;
    int identity = reply[2] + 256 * reply[3];
    if (reply[4] != identity_marker) {
        std::lock_guard guard(lock);
        // Once a run: a mouse that forgets would otherwise be written at every look.
        if (written_.contains(path))
            return 0;
        written_.insert(path);
        identity = first_random_value(clock().tick_ms()) & 0xFFFF;
        const written outcome = write_identity(path, identity);
        if (outcome == written::not_kept)
            forgetful_.insert(path);
        if (outcome != written::kept)
            return 0;
    }
    int size = 0x2000;
    for (int p = 0x2000; p <= 0x8000; p += 0x1000) {
        std::uint8_t probe[hid::frame_size] = {};
        eeprom_read(path, p - 4, probe);
        if (probe[4] == identity_marker && probe[3] == (identity >> 8) &&
            probe[2] == (identity & 0xFF)) {
            size = p;
            break;
        }
    }
    std::lock_guard guard(lock);
    for (_DEVICE_& d : devices_) {
        if (d.path == path) {
            d.eeprom_size = size;
            break;
        }
    }
    return identity;
}

void gmlib::request_string(const std::string& path, int index) {
    std::lock_guard guard(lock);
    auto dev = hid_bus().open(path, hid::access::none);
    if (!dev)
        return;
    std::uint8_t buf[string_buffer] = {};
    dev->indexed_string(index, buf);
}
