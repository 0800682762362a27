// The machine's text screen: 80 x 25 cells over the graphics, kept in the
// machine file at kTextScreenOffset. What tevo writes to its console also
// goes here; the monitor draws it.
#pragma once

#include <string_view>

// Writes Shift-JIS console output (with its escape sequences) to the text
// screen, scrolling as a console does.
void textScreenWrite(std::string_view sjis);
