/*
 * Turns the screen's pixels into the string that draws them in a terminal. The graphics are taken
 * as given or detected from the environment, the picture is sized in cells to the screen's shape,
 * and libchafa does the drawing through function pointers filled at first use. One load is tried
 * in a run, its result shared by detection and drawing; if it fails, detection answers Symbols and
 * the image is an empty string. Objects obtained from libchafa are released here before the
 * functions return, except a terminal description handed from one helper to its caller.
 */
#include "view/terminal_view.h"

#include "machine/machine.h"
#include "view/screen_image.h"

#include <chafa.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <cmath>
#include <type_traits>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

extern char** environ;

namespace {

// libchafa, with glib under it, is loaded at the first drawing rather than
// at the start of every run of every program (its relocations cost more
// than a whole small program's start).
struct ChafaLibrary {
    // The types come from the declarations in chafa.h. decltype does not evaluate its operand, so
    // naming the functions here makes no link-time reference to the library.
    decltype(&::chafa_canvas_config_new) canvas_config_new = nullptr;
    decltype(&::chafa_canvas_config_set_canvas_mode) canvas_config_set_canvas_mode = nullptr;
    decltype(&::chafa_canvas_config_set_cell_geometry) canvas_config_set_cell_geometry = nullptr;
    decltype(&::chafa_canvas_config_set_geometry) canvas_config_set_geometry = nullptr;
    decltype(&::chafa_canvas_config_set_pixel_mode) canvas_config_set_pixel_mode = nullptr;
    decltype(&::chafa_canvas_config_set_symbol_map) canvas_config_set_symbol_map = nullptr;
    decltype(&::chafa_canvas_config_unref) canvas_config_unref = nullptr;
    decltype(&::chafa_canvas_draw_all_pixels) canvas_draw_all_pixels = nullptr;
    decltype(&::chafa_canvas_new) canvas_new = nullptr;
    decltype(&::chafa_canvas_print) canvas_print = nullptr;
    decltype(&::chafa_canvas_unref) canvas_unref = nullptr;
    decltype(&::chafa_symbol_map_add_by_tags) symbol_map_add_by_tags = nullptr;
    decltype(&::chafa_symbol_map_new) symbol_map_new = nullptr;
    decltype(&::chafa_symbol_map_unref) symbol_map_unref = nullptr;
    decltype(&::chafa_term_db_detect) term_db_detect = nullptr;
    decltype(&::chafa_term_db_get_default) term_db_get_default = nullptr;
    decltype(&::chafa_term_info_have_seq) term_info_have_seq = nullptr;
    decltype(&::chafa_term_info_supplement) term_info_supplement = nullptr;
    decltype(&::chafa_term_info_unref) term_info_unref = nullptr;
    decltype(&::g_string_free) g_string_free = nullptr;
};

void sayCannotDraw(const char* why) {
    std::string line = std::string(program_invocation_short_name) + ": cannot draw in the terminal: ";
    // The unsigned cast keeps bytes of 0x80 and above, such as those of UTF-8 text, from counting
    // as negative and turning into '?'.
    for (const char* c = why; *c != '\0'; ++c) line += static_cast<unsigned char>(*c) < 0x20 ? '?' : *c;
    line += '\n';
    // Output already written to stdout goes out first, so that the message follows it where both
    // reach the same terminal.
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
}

void (*cannotDraw)(const char* why) = sayCannotDraw;

const ChafaLibrary* chafaLibrary() {
    // The initialiser of a static local runs once, even with several threads, so a failure is told
    // once and later calls get the same nullptr.
    static const ChafaLibrary* loaded = []() -> const ChafaLibrary* {
        static ChafaLibrary library;
        // RTLD_NOW settles the library's own references here, so one that cannot be met fails the
        // load instead of stopping a drawing halfway.
        void* handle = dlopen("libchafa.so.0", RTLD_NOW | RTLD_LOCAL);
        bool ok = handle != nullptr;
        auto take = [&](auto& function, const char* name) {
            // After the first failure the rest are skipped; this also keeps dlsym from being
            // called with a null handle, which does not mean an error to it. Each name must match
            // the field it fills, as the cast hides a mismatch from the compiler.
            if (ok) function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            ok = ok && function != nullptr;
        };
        take(library.canvas_config_new, "chafa_canvas_config_new");
        take(library.canvas_config_set_canvas_mode, "chafa_canvas_config_set_canvas_mode");
        take(library.canvas_config_set_cell_geometry, "chafa_canvas_config_set_cell_geometry");
        take(library.canvas_config_set_geometry, "chafa_canvas_config_set_geometry");
        take(library.canvas_config_set_pixel_mode, "chafa_canvas_config_set_pixel_mode");
        take(library.canvas_config_set_symbol_map, "chafa_canvas_config_set_symbol_map");
        take(library.canvas_config_unref, "chafa_canvas_config_unref");
        take(library.canvas_draw_all_pixels, "chafa_canvas_draw_all_pixels");
        take(library.canvas_new, "chafa_canvas_new");
        take(library.canvas_print, "chafa_canvas_print");
        take(library.canvas_unref, "chafa_canvas_unref");
        take(library.symbol_map_add_by_tags, "chafa_symbol_map_add_by_tags");
        take(library.symbol_map_new, "chafa_symbol_map_new");
        take(library.symbol_map_unref, "chafa_symbol_map_unref");
        take(library.term_db_detect, "chafa_term_db_detect");
        take(library.term_db_get_default, "chafa_term_db_get_default");
        take(library.term_info_have_seq, "chafa_term_info_have_seq");
        take(library.term_info_supplement, "chafa_term_info_supplement");
        take(library.term_info_unref, "chafa_term_info_unref");
        // A glib function, found through libchafa's handle because dlsym also searches the
        // libraries a handle depends on.
        take(library.g_string_free, "g_string_free");
        // dlerror describes the failed dlopen only while no other dl call has come between; with a
        // null handle none has.
        if (!ok) cannotDraw(handle ? "libchafa lacks a function" : dlerror());
        return ok ? &library : nullptr;
    }();
    return loaded;
}

// Cells of a terminal that does not give their size: about 1:2.
constexpr int kCellWidthGuess = 10;
constexpr int kCellHeightGuess = 20;
// A terminal's size is what it says, and a hostile or broken one says
// 65535 x 65535 cells of 65535 pixels (libchafa would then ask for
// gigabytes and glib abort) or of 1 pixel (too small a picture for a
// sixel band). A cell outside 4..256 pixels is taken as unknown; beyond a
// cell for each pixel of the screen, or a picture four times its width
// and height, nothing shows more of it.
constexpr int kMinCellPixels = 4;
constexpr int kMaxCellPixels = 256;
constexpr int kPictureScreens = 4;

// The guess replaces sizes outside the range at both ends: a width of 0 or 65535 gives 10, while 8
// stays 8.
int plausibleCell(int pixels, int guess) {
    return pixels >= kMinCellPixels && pixels <= kMaxCellPixels ? pixels : guess;
}

// The sequences of a terminal known to have the graphics, for a terminal
// told to use them that chafa does not know to have them.
ChafaTermInfo* termInfoOf(const ChafaLibrary& lib, const char* term) {
    std::string variable = std::string("TERM=") + term;
    // An environment of TERM alone, ended by nullptr as environ is, so that the user's other
    // variables cannot sway the answer. The caller owns the result and must unref it.
    char* envp[] = {variable.data(), nullptr};
    return lib.term_db_detect(lib.term_db_get_default(), envp);
}

ChafaTermInfo* termInfoFor(const ChafaLibrary& lib, TerminalGraphics graphics) {
    // Starts from what the real terminal is known to have. The supplement below only fills in
    // sequences missing from that, so the terminal's own ones are kept. For Symbols nothing is
    // added.
    ChafaTermInfo* info = lib.term_db_detect(lib.term_db_get_default(), environ);
    const char* known = graphics == TerminalGraphics::Kitty    ? "xterm-kitty"
                        : graphics == TerminalGraphics::Sixels ? "mlterm"
                                                               : nullptr;
    if (known) {
        ChafaTermInfo* source = termInfoOf(lib, known);
        lib.term_info_supplement(info, source);
        lib.term_info_unref(source);
    }
    return info;
}

ChafaCanvasMode canvasModeOf(const ChafaLibrary& lib, ChafaTermInfo* info) {
    // Tried from the most colours to the fewest; a terminal known for neither sequence gets 16.
    if (lib.term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) return CHAFA_CANVAS_MODE_TRUECOLOR;
    // 240, not 256: the first 16 are the user's own colours in most terminals.
    if (lib.term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) return CHAFA_CANVAS_MODE_INDEXED_240;
    return CHAFA_CANVAS_MODE_INDEXED_16;
}

}  // namespace

bool terminalCellsOf(int fd, TerminalCells& cells) {
    winsize size{};
    // Returning here leaves cells as the caller set it, with its defaults if it was fresh.
    if (!isatty(fd) || ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
    // A terminal may answer with 0 columns or rows; the caller's value then stands.
    if (size.ws_col > 0) cells.columns = size.ws_col;
    if (size.ws_row > 0) cells.rows = size.ws_row;
    // The pixel size is that of the whole window, so it is divided by the cells and rounded down:
    // 1924 pixels over 240 columns give 8. Unlike the counts above, an unknown cell size is
    // written as 0, which terminalImage replaces with its guess.
    cells.cellWidth = size.ws_xpixel > 0 && size.ws_col > 0 ? size.ws_xpixel / size.ws_col : 0;
    cells.cellHeight = size.ws_ypixel > 0 && size.ws_row > 0 ? size.ws_ypixel / size.ws_row : 0;
    return true;
}

TerminalGraphics detectTerminalGraphics() {
    const ChafaLibrary* library = chafaLibrary();
    if (!library) return TerminalGraphics::Symbols;
    const ChafaLibrary& lib = *library;
    ChafaTermInfo* info = lib.term_db_detect(lib.term_db_get_default(), environ);
    TerminalGraphics graphics = TerminalGraphics::Symbols;
    // Kitty's graphics win where a terminal has both. The result is a kind that can be drawn, not
    // Detect or None.
    if (lib.term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
        graphics = TerminalGraphics::Kitty;
    } else if (lib.term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
        graphics = TerminalGraphics::Sixels;
    }
    lib.term_info_unref(info);
    return graphics;
}

std::string terminalImage(const std::uint32_t* pixels, TerminalGraphics graphics, const TerminalCells& cells,
                          int maxRows, int* rowsUsed) {
    if (graphics == TerminalGraphics::Detect) graphics = detectTerminalGraphics();
    // Returns before the size is worked out, so *rowsUsed is left as it was.
    if (graphics == TerminalGraphics::None) return {};
    const bool symbols = graphics == TerminalGraphics::Symbols;
    const int cellWidth = plausibleCell(cells.cellWidth, kCellWidthGuess);
    const int cellHeight = plausibleCell(cells.cellHeight, kCellHeightGuess);
    // The screen's shape in cells: rows = columns x (400 / 640) x (cell width / cell height).
    const double rowsPerColumn =
        static_cast<double>(kScreenHeight) * cellWidth / (static_cast<double>(kScreenWidth) * cellHeight);
    int columnLimit = kScreenWidth, rowLimit = kScreenHeight;
    if (!symbols) {
        // For a 10 x 20 cell a picture gets at most 4 x 640 / 10 = 256 columns and 4 x 400 / 20 =
        // 80 rows. Symbols keep the limit of one cell for each screen pixel.
        columnLimit = std::min(columnLimit, kPictureScreens * kScreenWidth / cellWidth);
        rowLimit = std::min(rowLimit, kPictureScreens * kScreenHeight / cellHeight);
    }
    // A maxRows of 0 or less sets no limit of its own.
    if (maxRows > 0) rowLimit = std::min(rowLimit, maxRows);
    int columns = std::clamp(cells.columns, 1, std::max(1, columnLimit));
    int rows = std::max(1, static_cast<int>(std::lround(columns * rowsPerColumn)));
    // Too tall: the rows are cut to the limit and the columns follow from them. The 25 rows above
    // with a limit of 24 become 24 rows and 76.8, so 77, columns. The upper bound of the clamp
    // keeps rounding from making the image wider than before.
    if (rows > rowLimit) {
        rows = std::max(1, rowLimit);
        columns = std::clamp(static_cast<int>(std::lround(rows / rowsPerColumn)), 1, columns);
    }
    // Set before the library is asked for, so a caller gets the count even when the string comes
    // back empty for want of libchafa.
    if (rowsUsed) *rowsUsed = rows;

    const ChafaLibrary* library = chafaLibrary();
    if (!library) return {};
    const ChafaLibrary& lib = *library;
    ChafaTermInfo* info = termInfoFor(lib, graphics);
    ChafaCanvasConfig* config = lib.canvas_config_new();
    lib.canvas_config_set_geometry(config, columns, rows);
    lib.canvas_config_set_cell_geometry(config, cellWidth, cellHeight);
    lib.canvas_config_set_pixel_mode(config, symbols                               ? CHAFA_PIXEL_MODE_SYMBOLS
                                             : graphics == TerminalGraphics::Kitty ? CHAFA_PIXEL_MODE_KITTY
                                                                                   : CHAFA_PIXEL_MODE_SIXELS);
    // The number of text colours a terminal has matters to symbols, which are drawn as coloured
    // text; pictures are handed over in full colour.
    lib.canvas_config_set_canvas_mode(config, symbols ? canvasModeOf(lib, info) : CHAFA_CANVAS_MODE_TRUECOLOR);
    // Blocks only: the screen is pixels, not strokes, and its dithered
    // areas come out calm.
    ChafaSymbolMap* symbolMap = lib.symbol_map_new();
    lib.symbol_map_add_by_tags(symbolMap,
                               static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    lib.canvas_config_set_symbol_map(config, symbolMap);
    // The config has taken its own copy, so this reference can go at once.
    lib.symbol_map_unref(symbolMap);
    ChafaCanvas* canvas = lib.canvas_new(config);
    // 0xFFRRGGBB in memory is B, G, R, A.
    lib.canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(pixels),
                               kScreenWidth, kScreenHeight, kScreenWidth * 4);
    GString* printed = lib.canvas_print(canvas, info);
    // Copied by length before the GString is freed; TRUE frees its characters as well.
    std::string out(printed->str, printed->len);
    lib.g_string_free(printed, TRUE);
    lib.canvas_unref(canvas);
    lib.canvas_config_unref(config);
    lib.term_info_unref(info);
    return out;
}

// Call this before the first detection or drawing: the message is given during the one load, and a
// later change would not bring it again. The pointer is called without a null check.
void setCannotDrawMessage(void (*say)(const char* why)) { cannotDraw = say; }
