// The machine's screen as its monitor shows it, the CRT of the virtual
// machine: the graphics planes through the palette registers, the text
// screen over them unless it is hidden. The window, the terminal views and
// the snapshot all draw this image.
#pragma once

#include "state/screen_pixels.h"
#include "view/unifont.h"

#include <cstdint>
#include <unordered_map>

// Text-screen glyphs by Shift-JIS code, looked up once each.
struct TextFont {
    GlyphSet unifont;
    std::unordered_map<std::uint16_t, const Glyph*> byCode;
};

// Fills pixels (kScreenPixels, 0xFFRRGGBB) from the machine's bytes; the
// text screen over the graphics when showText and the machine shows it. A
// font without glyphs draws no text.
void composeScreen(const std::uint8_t* machine, TextFont& font, std::uint32_t* pixels, bool showText = true);
