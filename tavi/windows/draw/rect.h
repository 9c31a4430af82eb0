// Rectangles and colours shared by the drawn widgets.
#pragma once
#include <cstdint>

namespace tavi {

// A rectangle in client pixels. Whether right and bottom lie inside is said
// by each function that takes one.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

inline bool operator==(const Rect &a, const Rect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Colours are COLORREFs, 0x00BBGGRR; the library also uses the
// palette-relative form 0x02BBGGRR, which names the same colour. The high byte
// is dropped before a colour is compared or drawn.
using Color = std::uint32_t;

constexpr Color PlainColor(Color c) { return c & 0x00FFFFFFu; }
constexpr std::uint8_t RedOf(Color c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t GreenOf(Color c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t BlueOf(Color c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }

}  // namespace tavi
