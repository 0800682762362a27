// The analog palette: 16 registers of 4-bit red, green and blue (ports A8h
// to AEh), loaded from a picture's palette at a tone.
#pragma once

#include <cstdint>

#include "state/picture.h"

struct Palette {
    PaletteEntry entries[16] = {};
};

// The tone rule: c x t / 100, the remainder dropped.
Palette scalePalette(const PaletteEntry* palette, int tonePercent);
void uploadPalette(const Palette& palette);
void setPaletteEntry(int index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);  // ports A8h..AEh
