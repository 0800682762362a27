// .TG2 pictures: 320 x 400, fixed palette, run-length body.
#pragma once

#include <cstdint>

#include "decode/source.h"
#include "state/screen.h"

// The one rectangle of every TG2 picture: the left half of the screen.
inline constexpr std::int16_t kTg2WidthBytes = 40;
inline constexpr int kTg2Width = kTg2WidthBytes * 8;
inline constexpr std::int16_t kTg2Height = kScreenHeight;

extern const PaletteEntry Tg2Palette[16];

// The fixed rectangle and palette: a TG2 file has no header.
void parseTg2Header();
void decodeTg2Body();
