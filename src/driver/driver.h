// The batch driver: the walk over the file arguments, the per-picture
// epilogue and the one way out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/picture_kind.h"

struct DosFile;

// tevo's steps for one picture from the stream (left open): the source
// read, the header, the palette shown at the tone, the palette file (-R,
// -M, -E), the -I lines, then the body. 0 when drawn, -1 when nothing was
// drawn (the message is already written).
int loadPicture(DosFile* stream, std::int32_t length, PictureKind kind);

// Draws one picture from the stream (a file, or an archive positioned at a
// member), then runs the per-picture epilogue: the one way files and members
// are shown.
void showPicture(DosFile* stream, std::string_view picturePath, std::int32_t length, PictureKind kind);

// pictureStatus: the loader's status (0 drawn, -1 nothing drawn). The PNG
// export (to pngName.png, a host path under the PNG directory) and the MAG
// save run only for a drawn picture.
void pictureEpilogue(std::string_view picturePath, int pictureStatus, const std::string& pngName);
[[noreturn]] void terminateProgram(int exitCode);

int tevoMain(int argc, char** argv);
