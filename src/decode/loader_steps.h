// The steps every picture loader takes between reading its header and
// decoding its body.
#pragma once

// With the rectangle and palette of imageState set: starts the plane cursor,
// shows the palette, writes the palette file (-R, -M, -E) and, with -I, the
// type line (typeLine, e.g. "TG2\n") and the size line.
void startPicture(const char* typeLine);
