// GNU Unifont bitmap glyphs (the .hex files of Debian's unifont package):
// 8 x 16 for half-width characters, 16 x 16 for full-width ones.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

struct Glyph {
    std::uint8_t widthPixels = 0;  // 8 or 16
    std::uint16_t rows[16] = {};   // top row first, leftmost pixel in bit 15
};

struct GlyphSet {
    std::string path;  // the file the glyphs came from, empty when none
    std::unordered_map<char32_t, Glyph> glyphs;
};

// Loads the first .hex file that opens: the Japanese variant first, whose
// kanji follow the JIS shapes of the period. 0, or -1 when none opens.
int loadUnifont(GlyphSet& set);

// The glyph of a Unicode character, or nullptr.
const Glyph* findGlyph(const GlyphSet& set, char32_t character);
