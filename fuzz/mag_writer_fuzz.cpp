// magdsave's MAG writer on random screens, palettes and rectangles: the
// fitted rectangle is on the screen and on the 8-pixel grid and holds the
// requested one; the test decoder reads the file back to the same pixels
// and palette.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "machine/machine.h"
#include "support/mag_decoder.h"
#include "magdsave/mag_writer.h"

namespace {

int pixelAt(const std::uint8_t* planes, int x, int y) {
    std::size_t offset = static_cast<std::size_t>(y * 80 + x / 8);
    int value = 0;
    for (int p = 0; p < 4; ++p)
        value |= (planes[static_cast<std::size_t>(p) * kPlaneBytes + offset] >> (7 - x % 8) & 1) << p;
    return value;
}

// A coordinate from two input bytes, mostly on the screen, sometimes off it.
int coordinate(const std::uint8_t* b, int span) {
    int raw = b[0] | b[1] << 8;
    return raw % (span + 200) - 100;
}

// An extent: mostly small (a whole screen takes long to write and read
// back), now and then anything.
int extent(const std::uint8_t* b, int span) {
    return b[0] & 0x80 ? coordinate(b, 2 * span) : (b[0] & 0x7F) - 8 + (b[1] & 7) * 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kFixed = 8 + 48 + 1;
    if (size < kFixed || size > 200000) return 0;
    MagRectangle requested;
    requested.left = coordinate(data, 640);
    requested.top = coordinate(data + 2, 400);
    requested.right = requested.left + extent(data + 4, 640);
    requested.bottom = requested.top + extent(data + 6, 400);
    PaletteEntry palette[16];
    for (int i = 0; i < 16; ++i) {
        palette[i] = {static_cast<std::uint8_t>(data[8 + 3 * i] & 15), static_cast<std::uint8_t>(data[9 + 3 * i] & 15),
                      static_cast<std::uint8_t>(data[10 + 3 * i] & 15)};
    }
    std::size_t nameBytes = data[56] % 24;
    const std::uint8_t* rest = data + kFixed;
    std::size_t restSize = size - kFixed;
    std::string userName(reinterpret_cast<const char*>(rest), std::min(nameBytes, restSize));

    // The screen: the rest of the input over and over, so that lines repeat
    // and the copy codes have something to find.
    static std::vector<std::uint8_t> planes(kPlaneCount * kPlaneBytes);
    for (std::size_t i = 0; i < planes.size(); ++i) planes[i] = restSize ? rest[i % restSize] : 0;

    MagRectangle fitted;
    bool onScreen = fitMagRectangle(requested, fitted);
    bool overlaps = requested.left <= requested.right && requested.top <= requested.bottom && requested.right >= 0 &&
                    requested.bottom >= 0 && requested.left < 640 && requested.top < 400;
    FUZZ_CHECK(onScreen == overlaps, "fitMagRectangle wrong about the rectangle being on the screen");
    if (!onScreen) return 0;
    FUZZ_CHECK(fitted.left >= 0 && fitted.top >= 0 && fitted.right < 640 && fitted.bottom < 400,
               "fitted rectangle off the screen");
    FUZZ_CHECK(fitted.left % 8 == 0 && fitted.right % 8 == 7, "fitted rectangle off the 8-pixel grid");
    FUZZ_CHECK(fitted.left <= std::max(requested.left, 0) && fitted.right >= std::min(requested.right, 639) &&
                   fitted.top == std::max(requested.top, 0) && fitted.bottom == std::min(requested.bottom, 399),
               "fitted rectangle does not hold the requested one");
    FUZZ_CHECK(fitted.right - fitted.left < std::min(requested.right, 639) - std::max(requested.left, 0) + 1 + 14,
               "fitted rectangle wider than the grid needs");

    std::vector<std::uint8_t> file = encodeMag(planes.data(), palette, fitted, userName, "fuzz");
    testkit::MagPicture picture;
    std::string error;
    FUZZ_CHECK(testkit::decodeMag(file, picture, error) == 0, "the test decoder refuses what the writer made");
    FUZZ_CHECK(picture.left == fitted.left && picture.top == fitted.top && picture.right == fitted.right &&
                   picture.bottom == fitted.bottom,
               "stored rectangle differs");
    FUZZ_CHECK(picture.width == fitted.right - fitted.left + 1 && picture.height == fitted.bottom - fitted.top + 1,
               "stored size differs");
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (picture.pixel(x, y) != pixelAt(planes.data(), fitted.left + x, fitted.top + y))
                FUZZ_CHECK(false, "a pixel read back differs");
        }
    }
    for (int k = 0; k < 16; ++k) {
        FUZZ_CHECK(picture.level(k, 0) == palette[k].red && picture.level(k, 1) == palette[k].green &&
                       picture.level(k, 2) == palette[k].blue,
                   "a palette entry read back differs");
    }
    return 0;
}
