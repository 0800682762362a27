/*
 * Turns the machine's 640 x 400 screen into one string of terminal output with chafa and writes it
 * to standard output. drawTerminalView gets the window's size from terminalCellsOf, composes the
 * pixels and hands both to terminalImage, which settles the kind of graphics, fits a canvas into
 * the cells and prints it. What the terminal can do is read from environment variables, not asked
 * of the terminal, so no reply has to be waited for. No state is kept between calls, and the chafa
 * objects made for a call are released before it ends.
 */
#include "machine/terminal_view.h"

#include "machine/console.h"
#include "machine/machine.h"
#include "machine/screen_image.h"

#include <chafa.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

extern char** environ;

namespace {

// Cells of a terminal that does not give their size: about 1:2.
constexpr int kCellWidthGuess = 10;
constexpr int kCellHeightGuess = 20;

// The sequences of a terminal known to have the graphics, for a terminal
// told to use them that chafa does not know to have them.
ChafaTermInfo* termInfoOf(const char* term) {
    std::string variable = std::string("TERM=") + term;
    // TERM is the whole environment here, so variables of the real terminal cannot change what is
    // detected.
    char* envp[] = {variable.data(), nullptr};
    return chafa_term_db_detect(chafa_term_db_get_default(), envp);
}

ChafaTermInfo* termInfoFor(TerminalGraphics graphics) {
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environ);
    const char* known = graphics == TerminalGraphics::Kitty ? "xterm-kitty" : graphics == TerminalGraphics::Sixels ? "mlterm" : nullptr;
    if (known) {
        ChafaTermInfo* source = termInfoOf(known);
        // Supplementing fills in only the sequences info lacks; those detected for the real
        // terminal stay. The caller must unref the result.
        chafa_term_info_supplement(info, source);
        chafa_term_info_unref(source);
    }
    return info;
}

// Takes the richest colours the terminal has a sequence for, with 16 colours as the fallback.
ChafaCanvasMode canvasModeOf(ChafaTermInfo* info) {
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) return CHAFA_CANVAS_MODE_TRUECOLOR;
    // 240, not 256: the first 16 are the user's own colours in most terminals.
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) return CHAFA_CANVAS_MODE_INDEXED_240;
    return CHAFA_CANVAS_MODE_INDEXED_16;
}

}  // namespace

// On failure cells is left as it was. A column or row count of 0 keeps the caller's value, while
// an unknown pixel size becomes 0, which terminalImage replaces by its guess. 1280 pixels over 160
// columns give a cell width of 8.
bool terminalCellsOf(int fd, TerminalCells& cells) {
    winsize size{};
    if (!isatty(fd) || ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
    if (size.ws_col > 0) cells.columns = size.ws_col;
    if (size.ws_row > 0) cells.rows = size.ws_row;
    cells.cellWidth = size.ws_xpixel > 0 && size.ws_col > 0 ? size.ws_xpixel / size.ws_col : 0;
    cells.cellHeight = size.ws_ypixel > 0 && size.ws_row > 0 ? size.ws_ypixel / size.ws_row : 0;
    return true;
}

TerminalGraphics detectTerminalGraphics() {
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environ);
    TerminalGraphics graphics = TerminalGraphics::Symbols;
    // Kitty graphics win when a terminal has both kinds.
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
        graphics = TerminalGraphics::Kitty;
    } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
        graphics = TerminalGraphics::Sixels;
    }
    chafa_term_info_unref(info);
    return graphics;
}

std::string terminalImage(const std::uint32_t* pixels, TerminalGraphics graphics, const TerminalCells& cells,
                          int maxRows, int* rowsUsed) {
    if (graphics == TerminalGraphics::Detect) graphics = detectTerminalGraphics();
    // Returns before rowsUsed is set, so the caller's value stays.
    if (graphics == TerminalGraphics::None) return {};
    const bool symbols = graphics == TerminalGraphics::Symbols;
    const int cellWidth = cells.cellWidth > 0 ? cells.cellWidth : kCellWidthGuess;
    const int cellHeight = cells.cellHeight > 0 ? cells.cellHeight : kCellHeightGuess;
    // The screen's shape in cells: rows = columns x (400 / 640) x (cell width / cell height).
    const double rowsPerColumn = static_cast<double>(kScreenHeight) * cellWidth / (static_cast<double>(kScreenWidth) * cellHeight);
    // The full width is tried first: 80 columns of 10 x 20 cells give 0.3125 rows per column, so
    // 25 rows.
    int columns = std::max(1, cells.columns);
    int rows = std::max(1, static_cast<int>(std::lround(columns * rowsPerColumn)));
    if (maxRows > 0 && rows > maxRows) {
        rows = maxRows;
        // Too tall, so the width shrinks to keep the shape: with maxRows 23, 23 / 0.3125 = 73.6
        // gives 74 columns. The clamp keeps at least one column and never exceeds the terminal's
        // width. A maxRows of 0 or less sets no limit.
        columns = std::clamp(static_cast<int>(std::lround(rows / rowsPerColumn)), 1, columns);
    }
    if (rowsUsed) *rowsUsed = rows;

    ChafaTermInfo* info = termInfoFor(graphics);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, columns, rows);
    chafa_canvas_config_set_cell_geometry(config, cellWidth, cellHeight);
    chafa_canvas_config_set_pixel_mode(config, symbols ? CHAFA_PIXEL_MODE_SYMBOLS
                                               : graphics == TerminalGraphics::Kitty ? CHAFA_PIXEL_MODE_KITTY
                                                                                      : CHAFA_PIXEL_MODE_SIXELS);
    // Only symbols are coloured through the terminal's text colour sequences, so only they depend
    // on what info offers.
    chafa_canvas_config_set_canvas_mode(config, symbols ? canvasModeOf(info) : CHAFA_CANVAS_MODE_TRUECOLOR);
    // Blocks only: the screen is pixels, not strokes, and its dithered
    // areas come out calm.
    ChafaSymbolMap* symbolMap = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbolMap, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_canvas_config_set_symbol_map(config, symbolMap);
    // The config keeps its own hold on the symbols, so this reference can go before the canvas is
    // made.
    chafa_symbol_map_unref(symbolMap);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    // 0xFFRRGGBB in memory is B, G, R, A.
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(pixels),
                                 kScreenWidth, kScreenHeight, kScreenWidth * 4);
    GString* printed = chafa_canvas_print(canvas, info);
    // Copied by length before g_string_free, which releases the characters too.
    std::string out(printed->str, printed->len);
    g_string_free(printed, TRUE);
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    chafa_term_info_unref(info);
    return out;
}

void drawTerminalView(TerminalGraphics graphics) {
    TerminalCells cells;
    // Output sent to a file or pipe gets no image, because terminalCellsOf fails for it.
    if (graphics == TerminalGraphics::None || !terminalCellsOf(STDOUT_FILENO, cells)) return;
    TextFont noGlyphs;
    std::vector<std::uint32_t> pixels(kScreenPixels);
    composeScreen(machineBytes(), noGlyphs, pixels.data(), false);
    // One line is left for the name line of the next picture.
    std::string image = terminalImage(pixels.data(), graphics, cells, std::max(1, cells.rows - 1));
    // The image bypasses the console and goes straight to the descriptor, so console text from
    // before must be out first to stay above it.
    consoleFlush();
    image += "\n";
    // A write may take only part of the image, so the loop goes on from what was taken; when one
    // fails, the rest is dropped without a message.
    for (std::size_t done = 0; done < image.size();) {
        ssize_t n = write(STDOUT_FILENO, image.data() + done, image.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}
