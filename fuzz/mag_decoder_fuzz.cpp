// The test MAG decoder on arbitrary files: it never reads outside the file,
// what it accepts is a consistent picture, and a 16-colour screen picture it
// accepts survives the writer and a second reading unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "machine/machine.h"
#include "support/mag_decoder.h"
#include "magdsave/mag_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 300000) return 0;
    testkit::MagPicture picture;
    std::string error;
    if (testkit::decodeMag(data, size, picture, error) != 0) {
        FUZZ_CHECK(!error.empty(), "a refusal without a reason");
        return 0;
    }
    FUZZ_CHECK(picture.width > 0 && picture.height > 0, "an accepted picture without pixels");
    FUZZ_CHECK(
        picture.pixels.size() == static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height),
        "pixel count is not width x height");
    for (std::uint8_t v : picture.pixels) FUZZ_CHECK(v < 16, "a pixel value beyond 16 colours");

    // On the screen and the grid: draw it, write it, read it again.
    if (picture.left < 0 || picture.top < 0 || picture.left % 8 != 0 || picture.left + picture.width > 640 ||
        picture.top + picture.height > 400)
        return 0;
    static std::vector<std::uint8_t> planes(kPlaneCount * kPlaneBytes);
    std::fill(planes.begin(), planes.end(), 0);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            int px = picture.left + x, py = picture.top + y;
            std::size_t offset = static_cast<std::size_t>(py * 80 + px / 8);
            for (int p = 0; p < 4; ++p) {
                if (picture.pixel(x, y) >> p & 1)
                    planes[static_cast<std::size_t>(p) * kPlaneBytes + offset] |=
                        static_cast<std::uint8_t>(0x80 >> (px % 8));
            }
        }
    }
    PaletteEntry palette[16];
    for (int k = 0; k < 16; ++k) {
        palette[k] = {static_cast<std::uint8_t>(picture.level(k, 0)), static_cast<std::uint8_t>(picture.level(k, 1)),
                      static_cast<std::uint8_t>(picture.level(k, 2))};
    }
    MagRectangle rectangle{picture.left, picture.top, picture.left + picture.width - 1,
                           picture.top + picture.height - 1};
    std::vector<std::uint8_t> file = encodeMag(planes.data(), palette, rectangle, "", "");
    testkit::MagPicture again;
    FUZZ_CHECK(testkit::decodeMag(file, again, error) == 0, "the writer's file of an accepted picture refused");
    FUZZ_CHECK(again.pixels == picture.pixels, "pixels changed through the writer");
    return 0;
}
