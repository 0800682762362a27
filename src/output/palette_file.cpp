// First cut: replaced by the real implementation.
#include "output/palette_file.h"
bool paletteFileWritten = false;
void writePaletteFile() {}
