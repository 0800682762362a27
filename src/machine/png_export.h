// --png=DIR: the picture's rectangle, clipped to the screen, as a 4-bit
// indexed PNG through the picture's own unscaled palette (c x 17).
#pragma once

#include <string_view>

// Writes DIR/BASE.png; says so on standard error and returns -1 on failure.
// An empty rectangle writes nothing and returns 0.
int exportPicturePng(std::string_view directory, std::string_view baseName);
