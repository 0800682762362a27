// The MAG ("MAKI02") writer: one rectangle of the 640 x 400, 16-colour
// screen as the bytes of a .MAG file, built in memory.
//
// Writes only the plain 16-colour, 400-line, analog form (machine code 00h,
// flags 00h, screen mode 00h); never 8 or 256 colours, digital colours or
// 200-line pictures.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "state/screen_pixels.h"
#include "state/picture.h"

// Inclusive pixel and line bounds.
struct MagRectangle {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
};

// Clips the rectangle to the screen and widens it to whole 8-pixel columns.
// Returns false when nothing of it lies on the screen.
bool fitMagRectangle(MagRectangle requested, MagRectangle& fitted);

// The whole file for a rectangle already fitted to the screen and the grid.
// planes: the four planes (blue, red, green, intensity) of 32,000 bytes each,
// plane p at p x 32,000. userName: at most 18 bytes are kept; comment: any
// text. Neither may hold 00h or 1Ah (such bytes are replaced by blanks).
std::vector<std::uint8_t> encodeMag(const std::uint8_t* planes, const PaletteEntry* palette,
                                    const MagRectangle& rectangle, std::string_view userName, std::string_view comment);
