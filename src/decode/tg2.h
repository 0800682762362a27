// .TG2 pictures: 320 x 400, fixed palette, run-length body.
#pragma once

#include <cstdint>

#include "decode/source.h"

extern const PaletteEntry Tg2Palette[16];

// The fixed rectangle and palette: a TG2 file has no header.
void parseTg2Header();
void decodeTg2Body();
