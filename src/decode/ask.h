// .ASK pictures: the PD ("-PD1-", "-PD2-", "-PD3-") and NK variants.
#pragma once

#include <cstdint>

struct DosFile;

#include "state/picture.h"

// Draws one picture from the stream (left open). Returns 0 when the header
// was recognised and the picture drawn, -1 when nothing was drawn (the
// message is already written).
int loadAskPicture(DosFile* stream, std::int32_t length);
int parseAskHeader();
void decodePdBody();
void decodeNkBody();
