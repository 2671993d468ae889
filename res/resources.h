// The program's embedded artwork: PNG images by resource number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace res {

struct embedded_png {
    int id;
    const unsigned char* bytes;
    std::size_t size;
};

// Resource numbers of the images.
inline constexpr int app_icon = 128;
inline constexpr int key_caps_icon = 139;
inline constexpr int close_icon = 140;
inline constexpr int ball_image = 143;
inline constexpr int track_icon = 144;
inline constexpr int product_image = 149;
inline constexpr int receiver_icon = 150;
inline constexpr int list_icon = 151;

// The PNG bytes of an image, empty when the program has no image of that number.
std::span<const std::uint8_t> find_png(int id);

} // namespace res
