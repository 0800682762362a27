// The picture's palette shown at the run's tone (-V), and the fade to the
// final tone (-K).
#pragma once

#include "state/picture.h"
#include "video/palette_registers.h"

void showPalette(const PaletteEntry* palette);
void fadePalette();
