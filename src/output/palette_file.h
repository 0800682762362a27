// The 48-byte .RGB palette file, written to palettePath.
#pragma once

void writePaletteFile();
