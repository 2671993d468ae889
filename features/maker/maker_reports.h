// What the vendor reports of the maker's mice say: a tilt of the wheel, or a notice (DPI,
// mode, battery, radio address). Reports come from devices: any bytes are decoded safely.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The notches of a tilt report (report ID 1, 4 or 5, 0x12 .. 3 tilt), if it is one.
std::optional<int> tilt_of_vendor_report(std::span<const std::uint8_t> report);
// The notice text of a vendor report; empty when the report says nothing to show.
std::string notice_of_vendor_report(std::span<const std::uint8_t> report);
