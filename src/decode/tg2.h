// .TG2 pictures: 320 x 400, fixed palette, run-length body.
#pragma once

#include <cstdint>

#include "decode/source.h"

struct DosFile;

extern const PaletteEntry Tg2Palette[16];

// As loadAskPicture: 0 when drawn, -1 when the load failed.
int loadTg2(DosFile* stream, std::int32_t length);
// The fixed rectangle and palette: a TG2 file has no header.
void parseTg2Header();
void decodeTg2Body();
