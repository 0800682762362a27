// First cut: replaced by the real implementation.
#include "decode/tg2.h"
const PaletteEntry Tg2Palette[16] = {};
int loadTg2(DosFile*, std::int32_t) { return -1; }
void decodeTg2Body() {}
