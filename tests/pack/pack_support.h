// Helpers of the tevo-pack suite: PNGs written and read back (pixels and
// the PLTE palette as stored), and the round trip through the real tevo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace packtest {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// An image as the tests make and compare them: one colour a pixel, and for
// an indexed PNG its palette and indices.
struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    bool indexed = false;
    std::vector<Rgb> palette;           // indexed: PLTE as stored
    std::vector<std::uint8_t> indices;  // indexed
};

// An indexed image from a palette and a function of x and y giving the index.
template <typename IndexAt>
Image indexedImage(int width, int height, const std::vector<Rgb>& palette, IndexAt indexAt) {
    Image image{width, height, {}, true, palette, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto i = static_cast<std::uint8_t>(indexAt(x, y));
            image.indices.push_back(i);
            image.pixels.push_back(palette[i]);
        }
    }
    return image;
}

// 16 colours on the 4-bit grid, black first, all different.
std::vector<Rgb> gridPalette(int count = 16, int seed = 1);
// The TG2 palette (c x 17).
std::vector<Rgb> tg2Palette();

// Writes the image as a PNG: indexed images with their palette in order,
// others as 8-bit RGB. The raw bytes, for tests that write PNGs themselves.
std::string pngBytes(const Image& image);
// Reads a PNG's pixels and, for an indexed one, its PLTE chunk; ok false
// when it is not readable.
Image readPngFile(const std::string& path, bool* ok);

// A PNG's bytes with its tEXt chunk "tevo:identity" replaced by a chunk of
// another kind, as other editors write it ("tEXt", "zTXt", "iTXt", or
// "iTXt compressed"), holding text.
std::string withIdentityChunk(const std::string& png, const std::string& kind, const std::string& text);

// The one PNG tevo wrote into dir ("" when there is none or more than one).
std::string singlePng(const std::string& dir);

struct RoundTrip {
    e2e::RunResult pack;  // tevo-pack encode
    e2e::RunResult tevo;  // tevo --png (not run when pack failed)
    bool drawn = false;   // a PNG came out
    Image back;           // what tevo drew
};

// Writes image as IN.png in the sandbox, runs tevo-pack encode with the
// extra arguments into out, then tevo on out with --png, on a machine
// whose planes held a pattern (so that a picture depending on the screen
// before it shows).
RoundTrip roundTrip(const e2e::Sandbox& box, const Image& image, const std::vector<std::string>& extra,
                    const std::string& out);
// The same from a PNG file already in the sandbox.
RoundTrip roundTripFile(const e2e::Sandbox& box, const std::string& in, const std::vector<std::string>& extra,
                        const std::string& out);

}  // namespace packtest
