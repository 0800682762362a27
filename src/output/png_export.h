// --png=DIR: the picture's rectangle, clipped to the screen, as a 4-bit
// indexed PNG through the picture's own unscaled palette (c x 17), all 16
// entries in register order, the picture's identity in a tEXt chunk
// (state/identity.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// The host path of DIR/NAME.png, NAME a host path relative to DIR (also
// when the directory has no host form, for the message), its directories
// created: 0, or -1 with the reason. DIR may be a link (the user's choice);
// a folder below it is made and entered without following one. With dirFd,
// the folder the file goes in stays open for the caller (who closes it)
// and *leaf is the file's name there.
int preparePngTarget(std::string_view directory, std::string_view hostName, std::string& target, std::string& reason,
                     int* dirFd = nullptr, std::string* leaf = nullptr);
// "tevo: cannot write TARGET: REASON" on standard error; -1.
int reportPngFailure(const std::string& target, const char* reason);

// Writes the picture in work to DIR/NAME.png (NAME as for preparePngTarget):
// 0 when written (its path in *written), 1 when --no-clobber kept a file
// that was there (noted), -1 on failure (said on standard error). An empty
// rectangle writes nothing and returns 0.
int exportPicturePng(std::string_view directory, std::string_view hostName, std::string* written = nullptr,
                     const PictureIdentity* identity = nullptr);
