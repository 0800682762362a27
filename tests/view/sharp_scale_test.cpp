#include "view/sharp_scale.h"

#include "state/screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A one-pixel checkerboard of two colours, the hardest picture to scale.
std::vector<std::uint32_t> checkerboard() {
    std::vector<std::uint32_t> pixels(kScreenPixels);
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) pixels[y * kScreenWidth + x] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
    }
    return pixels;
}

}  // namespace

TEST(SharpScale, PlacesTheScreen) {
    const struct {
        int width, height;
        bool aspect4x3, fill;
        SharpArea area;
    } cases[] = {
        {1366, 768, false, false, {640, 400, 363, 184}},    // a laptop: whole scale 1
        {1366, 768, false, true, {1229, 768, 68, 0}},       // filled: 768 x 1.6 = 1228.8
        {1920, 1080, false, true, {1728, 1080, 96, 0}},     //
        {1920, 1080, false, false, {1280, 800, 320, 140}},  //
        {1280, 1000, true, false, {1280, 960, 0, 20}},      // 4:3 at scale 2
        {500, 300, false, false, {480, 300, 10, 0}},        // below scale 1: filled anyway
    };
    for (const auto& c : cases) {
        const SharpArea a = sharpArea(c.width, c.height, c.aspect4x3, c.fill);
        EXPECT_EQ(a.width, c.area.width) << c.width << "x" << c.height;
        EXPECT_EQ(a.height, c.area.height) << c.width << "x" << c.height;
        EXPECT_EQ(a.x, c.area.x) << c.width << "x" << c.height;
        EXPECT_EQ(a.y, c.area.y) << c.width << "x" << c.height;
    }
}

// A whole factor is plain enlargement; any other size keeps each screen
// pixel's size to within one blended edge.
TEST(SharpScale, KeepsEveryPixelAndBlendsOnlyNeighbours) {
    const std::vector<std::uint32_t> board = checkerboard();
    std::vector<std::uint32_t> out;
    sharpScale(board.data(), 1280, 800, out);
    for (int y = 0; y < 800; ++y) {
        for (int x = 0; x < 1280; ++x) ASSERT_EQ(out[y * 1280 + x], board[(y / 2) * kScreenWidth + x / 2]);
    }

    // 1229 / 640 = 1.92: one white column among black ones comes out 1.92
    // pixels wide in all, over 2 or 3 pixels, wherever it lies; blends are
    // of neighbours only.
    for (int column : {0, 1, 13, 320, 613, 614, 627, 639}) {
        std::vector<std::uint32_t> line(kScreenPixels, 0xFF000000);
        for (int y = 0; y < kScreenHeight; ++y) line[y * kScreenWidth + column] = 0xFFFFFFFF;
        sharpScale(line.data(), 1229, 768, out);
        double width = 0;
        int touched = 0;
        for (int x = 0; x < 1229; ++x) {
            const std::uint32_t v = out[300 * 1229 + x] & 0xFF;
            width += v / 255.0;
            touched += v != 0;
            if (v != 0) {
                EXPECT_NEAR(x * 640.0 / 1229, column, 1.0) << column;
            }
        }
        EXPECT_NEAR(width, 1229.0 / 640, 0.01) << column;
        EXPECT_GE(touched, 2) << column;
        EXPECT_LE(touched, 3) << column;
    }
}
