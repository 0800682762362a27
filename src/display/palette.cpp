// First cut: replaced by the real implementation.
#include "display/palette.h"
Palette scalePalette(const PaletteEntry*, int) { return {}; }
void uploadPalette(const Palette&) {}
void showPalette(const PaletteEntry*) {}
void fadePalette() {}
