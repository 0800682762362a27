// First cut: replaced by the real implementation.
#include "decode/ask.h"
std::int16_t askType = 0;
int loadAskPicture(DosFile*, std::int32_t) { return -1; }
int parseAskHeader() { return -1; }
void decodePdBody() {}
void decodeNkBody() {}
