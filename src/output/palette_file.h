// The 48-byte .RGB palette file, written to palettePath.
#pragma once

void writePaletteFile();
// True when writePaletteFile created palettePath for the picture in work;
// the driver clears it before each picture, the MAG save reads it.
extern bool paletteFileWritten;
