/*
 * Decodes a device's vendor reports: one function yields a signed tilt count, the other a text to
 * show. Both first copy the head of the report into a zero-filled array of nine bytes, so the
 * fixed indexes they read stay in range however short the report is.
 */
#include "features/maker/maker_reports.h"

#include "widgets/text.h"

#include <algorithm>
#include <array>

namespace {
// The first nine bytes; a shorter report reads as zeros past its end.
std::array<std::uint8_t, 9> head_of(std::span<const std::uint8_t> report) {
    std::array<std::uint8_t, 9> b{};
    std::copy_n(report.begin(), std::min<std::size_t>(b.size(), report.size()), b.begin());
    return b;
}
} // namespace

std::optional<int> tilt_of_vendor_report(std::span<const std::uint8_t> report) {
    const auto b = head_of(report);
    // Byte 4 is read as signed: 0x01 gives 1 and 0xFF gives -1.
    if ((b[0] == 1 || b[0] == 4 || b[0] == 5) && b[1] == 0x12 && b[3] == 3)
        return static_cast<std::int8_t>(b[4]);
    return std::nullopt;
}

std::string notice_of_vendor_report(std::span<const std::uint8_t> report) {
    const auto b = head_of(report);
    // Tested before the report ID, so byte 3 alone selects this text.
    if (b[3] == 0x6F)
        return format_text("Addr:21-24: %02X %02X %02X %02X", b[4], b[5], b[6], b[7]);
    if (b[0] != 1)
        return {};
    // The zeros are part of the format: b[5] = 16 reads "DPI: 1600".
    if (b[1] == 0x12 && b[2] == 0 && b[3] == 5)
        return format_text("DPI: %d00 , Image Quality: 0x%02X", b[5], b[7]);
    if (b[1] == 0x12 && b[3] == 1)
        return format_text("Mode: %d", b[4] + 1);
    if (b[1] == 0x12 && b[3] == 2)
        return format_text("DPI level: %d", b[4] + 1);
    if (b[1] == 0xCE)
        return format_text("DPI level: %d  ,  Mode %d\r\nBattery: %d", b[3] + 1, b[4] + 1, b[2]);
    return {};
}
