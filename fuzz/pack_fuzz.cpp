// The encoders against the decoders: a small picture drawn from the input,
// or a PNG taken in as tevo-pack takes it, coded in one of the five formats
// and decoded again by the in-memory core on a screen that held a pattern.
// Its rectangle must come back pixel for pixel, its palette entry for entry,
// and nothing around it may change.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/picture_core.h"
#include "decode/tg2.h"
#include "fuzz_support.h"
#include "pack/png_input.h"

namespace {

// Input layout: the target (its top bit set: the rest is a PNG file), width
// in byte columns, height, column, row, 16 palette entries of 2 bytes, then
// runs: colour in the low nibble, length (1..16) in the high one. The runs
// repeat to fill the picture.
constexpr std::size_t kHeader = 5 + 32;

std::uint8_t patternAt(std::size_t i) { return static_cast<std::uint8_t>(i * 151 + (i >> 9)); }

void drawPicture(const std::uint8_t* data, std::size_t size, PictureType target, pack::Picture& picture) {
    if (target == PictureType::Tg2) {
        picture.width = 320;
        picture.height = 400;
        std::memcpy(picture.palette, Tg2Palette, sizeof picture.palette);
    } else {
        const int columns = 1 + data[1] % 24;
        picture.width = 8 * columns;
        picture.height = 1 + data[2] % 96;
        if (target != PictureType::Nk) {
            picture.x = 8 * (data[3] % (80 - columns + 1));
            picture.y = data[4] % (400 - picture.height + 1);
        }
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t a = data[5 + 2 * i], b = data[6 + 2 * i];
            picture.palette[i] = {static_cast<std::uint8_t>(a >> 4), static_cast<std::uint8_t>(a & 15),
                                  static_cast<std::uint8_t>(b & 15)};
        }
        if (target == PictureType::Nk) picture.palette[0] = {0, 0, 0};
    }
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    picture.pixels.reserve(pixels);
    for (std::size_t k = kHeader; picture.pixels.size() < pixels; k = k + 1 < size ? k + 1 : kHeader) {
        const std::uint8_t run = k < size ? data[k] : 0;
        for (int n = 0; n <= run >> 4 && picture.pixels.size() < pixels; ++n) picture.pixels.push_back(run & 15);
        if (size == kHeader) break;
    }
    picture.pixels.resize(pixels, 0);
}

void checkRoundTrip(const pack::Picture& picture, PictureType target) {
    const std::size_t pixels = picture.pixels.size();
    pack::Bytes file;
    FUZZ_CHECK(pack::encodePicture(picture, target, file) == 0, "a picture that fits was not coded");

    static PictureScreen screen;
    for (std::size_t i = 0; i < 4 * kPlaneBytes; ++i) screen.planes()[i] = patternAt(i);
    const DecodedPicture decoded = decodePicture(
        file.data(), file.size(), target == PictureType::Tg2 ? PictureKind::Tg2 : PictureKind::Ask, screen);
    FUZZ_CHECK(decoded.error == PictureError::None && decoded.drawn, "the coded picture was not decoded");
    FUZZ_CHECK(decoded.rect.left == picture.x && decoded.rect.top == picture.y && decoded.rect.width == picture.width &&
                   decoded.rect.height == picture.height,
               "the rectangle moved");
    FUZZ_CHECK(std::memcmp(decoded.palette, picture.palette, sizeof picture.palette) == 0, "the palette changed");

    std::vector<std::uint8_t> back(pixels);
    screenIndices(screen, decoded.rect, back.data());
    FUZZ_CHECK(back == picture.pixels, "a pixel changed");
    // Around the rectangle the screen keeps the pattern.
    for (int p = 0; p < 4; ++p) {
        for (int row = 0; row < 400; ++row) {
            for (int column = 0; column < 80; ++column) {
                const bool in = column >= picture.x / 8 && column < (picture.x + picture.width) / 8 &&
                                row >= picture.y && row < picture.y + picture.height;
                const std::size_t i =
                    static_cast<std::size_t>(p) * kPlaneBytes + static_cast<std::size_t>(row * 80 + column);
                FUZZ_CHECK(in || screen.planes()[i] == patternAt(i), "a byte outside the picture changed");
            }
        }
    }
}

// A PNG as tevo-pack reads it: refused, or taken in with every pixel's
// colour kept (c x 17 of the palette entry it got).
bool pictureFromPng(const std::uint8_t* data, std::size_t size, PictureType target, pack::Picture& picture) {
    pack::PngImage image;
    std::string why;
    if (pack::readPngBytes(data, size, image, why) != 0) return false;
    pack::Refusal refusal;
    if (pack::fitPicture(image, target, {}, "IN.png", picture, refusal) != 0) {
        FUZZ_CHECK(!refusal.why.empty() && (image.pixelsRead || image.width > 640 || image.height > 400),
                   "a refusal that says nothing");
        return false;
    }
    const int step = image.maxValue / 255;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const pack::Rgba& c = image.indexed ? image.palette[image.index[i]] : image.pixels[i];
        const PaletteEntry& e = picture.palette[picture.pixels[i]];
        FUZZ_CHECK(picture.pixels[i] < 16 && c[0] == e.red * 17 * step && c[1] == e.green * 17 * step &&
                       c[2] == e.blue * 17 * step,
                   "a pixel's colour changed on the way in");
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const auto target = static_cast<PictureType>((data[0] & 0x7F) % 5);
    pack::Picture picture;
    if (data[0] & 0x80) {
        // The rest is a PNG file.
        if (!pictureFromPng(data + 1, size - 1, target, picture)) return 0;
    } else {
        drawPicture(data, size, target, picture);
    }
    checkRoundTrip(picture, target);
    return 0;
}
