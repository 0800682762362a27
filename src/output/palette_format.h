// The 48-byte .RGB palette file: the 16 entries of a picture's unscaled
// palette, red, green, blue each (0..15), and nothing else. The one encode
// and decode, shared by tevo's writer and the MAG saver's reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "state/picture.h"

inline constexpr std::size_t kPaletteFileBytes = 48;

inline std::array<std::uint8_t, kPaletteFileBytes> encodePaletteFile(const PaletteEntry* palette) {
    std::array<std::uint8_t, kPaletteFileBytes> bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
        bytes[3 * i] = palette[i].red;
        bytes[3 * i + 1] = palette[i].green;
        bytes[3 * i + 2] = palette[i].blue;
    }
    return bytes;
}

// False, palette untouched, unless every byte is 0..15.
inline bool decodePaletteFile(const std::uint8_t* bytes, PaletteEntry* palette) {
    for (std::size_t i = 0; i < kPaletteFileBytes; ++i) {
        if (bytes[i] > 15) return false;
    }
    for (std::size_t i = 0; i < 16; ++i) palette[i] = PaletteEntry{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    return true;
}
