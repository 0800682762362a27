// A PNG taken in for encoding, and the check that it fits the format asked
// for: at most 16 colours on the 4-bit grid (c x 17), the sizes and
// positions the format can hold. A refusal says what does not fit and how
// to make it fit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/source.h"
#include "pack/encoder.h"

namespace pack {

// As tevo -I names the type: "NK", "-PD1-" ... "TG2".
const char* targetName(PictureType target);

// Colours as the PNG gives them: red, green, blue, alpha, each 0..maxValue
// (255, or 65535 for a 16-bit PNG).
using Rgba = std::array<std::uint16_t, 4>;

struct PngImage {
    int width = 0, height = 0;
    int maxValue = 255;
    bool indexed = false;             // a palette PNG: index and palette below
    std::vector<Rgba> palette;        // indexed: the PLTE entries, alpha from tRNS
    std::vector<std::uint8_t> index;  // indexed: one entry a pixel
    std::vector<Rgba> pixels;         // otherwise: one colour a pixel
    bool pixelsRead = false;          // false when only the size was read (too large for any format)
    std::string identityText;         // the text "tevo:identity" (tEXt, zTXt or iTXt), "" without one
};

// What is wrong and how to put it right, both as whole sentences.
struct Refusal {
    std::string why;
    std::string fix;
};

// 0, or -1 with why (a file that cannot be read or is no PNG). Pixels are
// read only when the size could fit a format (640 x 400 at most).
int readPngFile(const std::string& path, PngImage& image, std::string& why);
// The same from a PNG in memory.
int readPngBytes(const std::uint8_t* bytes, std::size_t size, PngImage& image, std::string& why);

// A picture placed on the screen: its colour index a pixel, its palette.
struct Picture {
    int x = 0, y = 0;
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    PaletteEntry palette[16] = {};
    std::string note;  // what was changed to make it fit, for the user; empty when nothing
};

struct Placement {
    int x = 0, y = 0;
    bool given = false;  // --at was given
};

// 0 with picture filled in, or -1 with refusal. name is the input's name as
// the messages show it.
int fitPicture(const PngImage& image, PictureType target, const Placement& at, const std::string& name,
               Picture& picture, Refusal& refusal);

// Fits image to the palette registers of an original picture: every colour
// is matched to a register by value, whatever order an editor left the
// PNG's palette in (an indexed PNG's entry that is still its register's
// colour keeps that register; else the register the original had at that
// pixel, when preferred gives it, one index a pixel; else the first of that
// colour). A colour no register has takes a register no pixel uses, and a
// note says so; TG2's registers are fixed. likeCommand is the
// "tevo-pack palette" command whose image the refusals offer to remap to.
int fitPictureLike(const PngImage& image, PictureType target, const Placement& at, const PaletteEntry* registers,
                   const std::uint8_t* preferred, const std::string& name, const std::string& likeCommand,
                   Picture& picture, Refusal& refusal);

// The file's bytes for a fitted picture. before: as PdOptions::before.
int encodePicture(const Picture& picture, PictureType target, Bytes& out, const std::uint8_t* before = nullptr);

// The ImageMagick command that maps name onto the 16 colours of a palette
// image made by command (a tevo-pack palette command, OUT being PALETTE.png).
std::string remapHint(const std::string& name, const std::string& command);

}  // namespace pack
