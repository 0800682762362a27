/*
 * Reads the first Unifont .hex file that opens into a map from character to bitmap, and looks
 * glyphs up in it. Glyphs of both widths are stored with the leftmost pixel in bit 15, so users
 * can treat them alike. Lookups hand out pointers into the map.
 */
#include "view/unifont.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUnifontPaths[] = {
    "/usr/share/unifont/unifont_jp.hex",
    "/usr/share/unifont/unifont.hex",
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One line "CODEPOINT:BITMAP", the bitmap 32 hex digits (8 x 16) or 64
// (16 x 16). Lines of any other shape are passed over.
bool parseGlyphLine(const char* line, char32_t& character, Glyph& glyph) {
    const char* colon = std::strchr(line, ':');
    // One to six digits, enough for 10FFFF and too few to overflow the shift below.
    if (!colon || colon == line || colon - line > 6) return false;
    character = 0;
    for (const char* p = line; p < colon; ++p) {
        int d = hexDigit(*p);
        if (d < 0) return false;
        character = character << 4 | static_cast<char32_t>(d);
    }
    const char* bits = colon + 1;
    // Stops at either line-end character, so LF and CRLF files both read, as does a last line with
    // no ending.
    std::size_t digits = std::strcspn(bits, "\r\n");
    if (digits != 32 && digits != 64) return false;
    // 32 digits give 2 a row and 8 pixels, 64 give 4 and 16.
    int digitsPerRow = static_cast<int>(digits / 16);
    glyph.widthPixels = static_cast<std::uint8_t>(digitsPerRow * 4);
    for (int row = 0; row < 16; ++row) {
        unsigned value = 0;
        for (int i = 0; i < digitsPerRow; ++i) {
            int d = hexDigit(bits[row * digitsPerRow + i]);
            if (d < 0) return false;
            value = value << 4 | static_cast<unsigned>(d);
        }
        // Moves an 8-pixel row to the top: 0x3C becomes 0x3C00, while a 16-pixel row shifts by 0.
        glyph.rows[row] = static_cast<std::uint16_t>(value << (16 - digitsPerRow * 4));
    }
    return true;
}

}  // namespace

int loadUnifont(GlyphSet& set) {
    for (const char* path : kUnifontPaths) {
        std::FILE* file = std::fopen(path, "r");
        if (!file) continue;
        // Ends the life of every pointer findGlyph gave from this set.
        set.glyphs.clear();
        set.glyphs.reserve(65536);
        // The longest line that parses is 6 + 1 + 64 characters and its ending, well within this.
        char line[160];
        char32_t character = 0;
        Glyph glyph;
        while (std::fgets(line, sizeof line, file)) {
            if (parseGlyphLine(line, character, glyph)) set.glyphs[character] = glyph;
        }
        std::fclose(file);
        set.path = path;
        return 0;
    }
    set.path.clear();
    return -1;
}

const Glyph* findGlyph(const GlyphSet& set, char32_t character) {
    auto it = set.glyphs.find(character);
    return it == set.glyphs.end() ? nullptr : &it->second;
}
