// The batch driver: the walk over the file arguments, the per-picture
// epilogue and the one way out.
#pragma once

#include <string>
#include <string_view>

// The palette file of the picture in work: its base name + ".RGB", no drive
// and no directory.
extern std::string palettePath;

// pictureStatus: the loader's status (0 drawn, -1 nothing drawn). The PNG
// export and the MAG save run only for a drawn picture.
void pictureEpilogue(std::string_view picturePath, int pictureStatus);
[[noreturn]] void terminateProgram(int exitCode);

int tevoMain(int argc, char** argv);
