/*
 * Builds the 0xFFRRGGBB image of the machine's screen in two passes over one pixel buffer. The
 * first turns the graphics planes into colours through the 16 palette registers and writes whole
 * pixels. The second walks the text cells and writes just the pixels a character covers, so it has
 * to come after the first. Glyphs are found by Shift-JIS code through a cache kept in the caller's
 * TextFont, which therefore changes as text is drawn.
 */
#include "view/screen_image.h"

#include "machine/machine.h"
#include "machine/text_screen.h"

#include <cstring>

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
// Makes 80 columns and 25 rows fill 640 x 400 exactly; drawCell does no clipping and relies on it
// to stay inside the buffer.
static_assert(kTextColumns * kCellWidth == kScreenWidth && kTextRows * kCellHeight == kScreenHeight);

std::uint32_t opaque(unsigned red, unsigned green, unsigned blue) {
    // Each component must be 0 to 255, since a larger one would spill into its neighbour.
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

void drawGraphics(const std::uint8_t* machine, std::uint32_t* pixels) {
    std::uint32_t colours[16];
    const std::uint8_t* registers = machine + kPaletteRegistersOffset;
    for (int i = 0; i < 16; ++i) {
        // Three bytes an entry, in the order red, green, blue: entry 5 is at bytes 15, 16 and 17.
        colours[i] = opaque(expandComponent(registers[3 * i]), expandComponent(registers[3 * i + 1]),
                            expandComponent(registers[3 * i + 2]));
    }
    const std::uint8_t* planes = machine + kPlanesOffset;
    for (std::size_t offset = 0; offset < kPlaneBytes; ++offset) {
        std::uint32_t indices = planeByteIndices(planes, offset);
        // A plane byte holds one bit of each of 8 neighbouring pixels, so byte 80 starts at pixel
        // 640, the second line.
        std::uint32_t* out = pixels + offset * 8;
        // The word holds eight 4-bit palette indices, the leftmost pixel in the top four bits: k =
        // 0 shifts by 28, k = 7 by 0.
        for (int k = 0; k < 8; ++k) out[k] = colours[indices >> (28 - 4 * k) & 15u];
    }
}

const Glyph* glyphOfCode(TextFont& font, std::uint16_t code) {
    // A code without a glyph is kept as nullptr too, so it is not searched for again. The pointers
    // lead into font.unifont.glyphs; empty byCode before that set is loaded anew.
    auto [it, added] = font.byCode.try_emplace(code, nullptr);
    if (added) {
        char32_t character = unicodeOfShiftJis(code);
        if (character != 0) it->second = findGlyph(font.unifont, character);
    }
    return it->second;
}

// The 8 pixels of one cell row that the character covers, top bit leftmost.
std::uint8_t cellRowBits(const Glyph* glyph, TextCellKind kind, int row) {
    if (!glyph) return 0;
    std::uint16_t bits = glyph->rows[row];
    // The right half is the low byte of a 16-pixel row. An 8-pixel glyph has nothing there, so its
    // right cell stays empty.
    if (kind == TextCellKind::WideRight) return glyph->widthPixels == 16 ? static_cast<std::uint8_t>(bits & 0xFF) : 0;
    return static_cast<std::uint8_t>(bits >> 8);
}

// The text plane lies over the graphics: a pixel the character does not
// cover shows the graphics beneath (reverse covers the other pixels).
void drawCell(const TextCell& cell, TextFont& font, std::uint32_t* topLeft) {
    std::uint8_t attribute = textCellAttribute(cell);
    if (attribute & kTextSecret) return;
    // A blank skips the glyph search but not the loop below: underline and reverse still mark an
    // empty cell.
    bool blank = cell.kind == TextCellKind::Single && (cell.code == 0 || cell.code == 0x20);
    const Glyph* glyph = blank ? nullptr : glyphOfCode(font, cell.code);
    std::uint32_t colour = opaque(attribute & 1 ? 255 : 0, attribute & 2 ? 255 : 0, attribute & 4 ? 255 : 0);
    for (int row = 0; row < kCellHeight; ++row) {
        unsigned bits = cellRowBits(glyph, cell.kind, row);
        // Bold adds a copy one pixel to the right, 0x18 becoming 0x1C; a pixel pushed past the
        // cell's edge is lost, not carried into the next cell.
        if (attribute & kTextBold) bits |= bits >> 1;
        if ((attribute & kTextUnderline) && row == kCellHeight - 1) bits = 0xFF;
        // Reverse comes last, so it also turns the underline into a gap.
        if (attribute & kTextReverse) bits = ~bits & 0xFF;
        std::uint32_t* out = topLeft + row * kScreenWidth;
        for (int x = 0; x < kCellWidth; ++x) {
            if (bits & (0x80u >> x)) out[x] = colour;
        }
    }
}

void drawText(const std::uint8_t* machine, TextFont& font, std::uint32_t* pixels) {
    // Going on without glyphs would fill byCode with nullptr entries, which would hide a font
    // loaded later.
    if (font.unifont.glyphs.empty()) return;
    const auto& screen = *reinterpret_cast<const TextScreen*>(machine + kTextScreenOffset);
    for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            drawCell(screen.cells[row][column], font, pixels + row * kCellHeight * kScreenWidth + column * kCellWidth);
        }
    }
}

}  // namespace

void composeScreen(const std::uint8_t* machine, TextFont& font, std::uint32_t* pixels, bool showText) {
    drawGraphics(machine, pixels);
    const auto& state = *reinterpret_cast<const MachineState*>(machine + kMachineStateOffset);
    if (showText && state.textHidden == 0) drawText(machine, font, pixels);
}
