// Palette, tone and fade.
#pragma once

#include "state/picture.h"

struct Palette {
    PaletteEntry entries[16] = {};
};

// Reads 16 entries from the pointer; a component of 15 at tone 50 gives 7.
Palette scalePalette(const PaletteEntry* palette, int tonePercent);
void uploadPalette(const Palette& palette);
void showPalette(const PaletteEntry* palette);
void fadePalette();
