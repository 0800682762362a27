// From the four graphics planes to pixels: the one definition of how a
// pixel's colour index is made of plane bits and how a 4-bit palette
// component becomes 8 bits. The PNG export, the monitor's and terminal's
// image, the MAG writer and the in-memory core all build on it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "state/screen.h"

// A 4-bit colour component as 8 bits (c x 17: 0 -> 0, 15 -> 255); bits
// above the low four are ignored, as the palette registers ignore them.
inline constexpr std::uint8_t expandComponent(unsigned component) {
    return static_cast<std::uint8_t>((component & 15u) * 17u);
}

namespace screen_pixels_detail {
// kSpread[b]: the 8 bits of a plane byte as the lowest bit of 8 nibbles,
// the leftmost pixel (bit 7) in the highest nibble.
inline constexpr auto kSpread = [] {
    struct Table {
        std::uint32_t word[256];
    } t{};
    for (int b = 0; b < 256; ++b) {
        std::uint32_t w = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (b & (0x80 >> bit)) w |= 1u << (28 - 4 * bit);
        }
        t.word[b] = w;
    }
    return t;
}();
}  // namespace screen_pixels_detail

// The colour indices of the 8 pixels of byte `offset` (line * 80 + column)
// as 8 nibbles, the leftmost pixel in the highest: bit 0 of an index from
// plane 0 (blue), bit 1 red, bit 2 green, bit 3 intensity.
inline std::uint32_t planeByteIndices(const std::uint8_t* planes, std::size_t offset) {
    using screen_pixels_detail::kSpread;
    return kSpread.word[planes[offset]] | kSpread.word[planes[kPlaneBytes + offset]] << 1 |
           kSpread.word[planes[2 * kPlaneBytes + offset]] << 2 | kSpread.word[planes[3 * kPlaneBytes + offset]] << 3;
}

// The colour index of one pixel on the screen.
inline unsigned pixelIndexAt(const std::uint8_t* planes, int x, int y) {
    const std::size_t offset = static_cast<std::size_t>(y) * kLineBytes + static_cast<std::size_t>(x) / 8;
    return planeByteIndices(planes, offset) >> (28 - 4 * (x % 8)) & 15u;
}

// `columns` byte columns of one line from `column` on, one index a byte
// (8 bytes a column).
inline void lineIndices(const std::uint8_t* planes, int line, int column, int columns, std::uint8_t* out) {
    std::size_t offset = static_cast<std::size_t>(line) * kLineBytes + static_cast<std::size_t>(column);
    for (int c = 0; c < columns; ++c, ++offset, out += 8) {
        const std::uint32_t w = planeByteIndices(planes, offset);
        for (int k = 0; k < 8; ++k) out[k] = static_cast<std::uint8_t>(w >> (28 - 4 * k) & 15u);
    }
}

// The same packed two pixels a byte, the left one in the high nibble (as a
// 4-bit PNG row wants them).
inline void linePackedIndices(const std::uint8_t* planes, int line, int column, int columns, std::uint8_t* out) {
    std::size_t offset = static_cast<std::size_t>(line) * kLineBytes + static_cast<std::size_t>(column);
    // One 32-bit store a column, the leftmost pixels first: a plain loop the
    // compiler keeps scalar (made into vectors, its table lookups cost
    // three times as much).
    for (int c = 0; c < columns; ++c, ++offset, out += 4) {
        std::uint32_t w = planeByteIndices(planes, offset);
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
        std::memcpy(out, &w, sizeof w);
    }
}
