// The screen drawn in a terminal with libchafa: as pictures where the
// terminal has graphics (kitty's, sixels), else as Unicode symbols in as
// many colours as it shows. tevo's --view=terminal and tevo-monitor
// --terminal draw the screen image (screen_image.h) this way.
#pragma once

#include <cstdint>
#include <string>

enum class TerminalGraphics : std::uint8_t { None, Detect, Symbols, Sixels, Kitty };

// A terminal's size in cells, and a cell's size in pixels (0 when the
// terminal does not say).
struct TerminalCells {
    int columns = 80;
    int rows = 24;
    int cellWidth = 0;
    int cellHeight = 0;
};

// The size of the terminal on fd; false when fd is no terminal.
bool terminalCellsOf(int fd, TerminalCells& cells);

// The graphics Detect stands for in this environment (TERM and the like).
TerminalGraphics detectTerminalGraphics();

// What draws the image (kScreenPixels of 0xFFRRGGBB) from the cursor on:
// as wide as the columns allow at the screen's shape, at most maxRows rows
// tall (narrower where the width would need more). The cursor is left at
// the image's last line; *rowsUsed (when given) is the number of rows.
std::string terminalImage(const std::uint32_t* pixels, TerminalGraphics graphics, const TerminalCells& cells,
                          int maxRows, int* rowsUsed = nullptr);

// Where the one message of a libchafa that cannot be loaded goes, why being
// the loader's reason (host text): by default a line on standard error,
// "PROGRAM: cannot draw in the terminal: WHY", control bytes as '?'.
void setCannotDrawMessage(void (*say)(const char* why));
