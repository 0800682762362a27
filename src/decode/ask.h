// .ASK pictures: the PD ("-PD1-", "-PD2-", "-PD3-") and NK variants.
#pragma once

#include "state/picture.h"

// The header of the source block into imageState and askType: 0, or -1
// when the block begins with none of the tags (nothing changed).
int parseAskHeader();
void decodePdBody();
void decodeNkBody();
