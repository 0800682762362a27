// The PNG of a picture's clip, built in memory: a 4-bit indexed PNG
// through the picture's own unscaled palette (c x 17), all 16 entries in
// register order, the picture's identity in a tEXt chunk
// (state/identity.h). No file is touched and nothing is printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/identity.h"
#include "state/picture.h"

// How the image data are compressed. The defaults are what tevo writes
// (the README has the measurements behind them); the others are there for
// the benchmark that compares them.
struct PngCompression {
    bool libdeflate = true;  // libdeflate's one-shot compressor, else libpng's zlib stream
    int level = 4;           // the compressor's level
    int strategy = 0;        // zlib's: 0 default, 1 filtered, 2 Huffman only, 3 runs only (Z_RLE)
    bool filtered = false;   // row filters chosen by libpng, else none
};

// The PNG of clip (on the screen, left and width multiples of 8) of the
// planes, in memory, with identity's text (when given) before the image
// data: 0, or -1 with the reason in error.
int encodePicturePng(const std::uint8_t* planes, const PictureRect& clip, const PaletteEntry* palette,
                     std::vector<std::uint8_t>& out, std::string& error, const PngCompression& compression = {},
                     const PictureIdentity* identity = nullptr);
