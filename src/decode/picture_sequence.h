// One picture, the one way every reader takes it: the header read from the
// source block into the thread's picture records, then the body drawn into
// the planes. Between the two the caller does its own with the header:
// tevo's run shows the palette at its tone, writes the .RGB file and the -I
// lines; the in-memory core loads the palette at full tone.
#pragma once

#include "state/picture_kind.h"

// 0 with type set; -1 when the source is not a picture of the kind (an ASK
// file begins with none of its tags). Nothing is printed.
int readPictureHeader(PictureKind kind, PictureType& type);
// Starts the plane cursor and decodes the body of the header just read.
void drawPictureBody(PictureType type);
