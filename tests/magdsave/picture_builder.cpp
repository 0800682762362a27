/*
 * Stores pixel colours 0..15 across four bit planes of 32000 bytes, builds a repeatable test
 * screen from them and checks a decoded picture against one. texturedScreen writes through set
 * while reading earlier pixels back through get, so it must go top down and left to right.
 * Coordinates are not checked: x stays in 0..639 and y in 0..399.
 */
#include "magdsave/picture_builder.h"

#include <random>

namespace magtest {

void Screen::set(int x, int y, int value) {
    // Pixel 10,2 is byte 2 * 80 + 1 = 161, mask 0x20; value 5 sets that bit in planes 0 and 2 and
    // clears it in 1 and 3.
    std::size_t offset = static_cast<std::size_t>(y * 80 + x / 8);
    auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
    for (int p = 0; p < 4; ++p) {
        std::uint8_t& b = planes[static_cast<std::size_t>(p) * 32000 + offset];
        b = static_cast<std::uint8_t>(value >> p & 1 ? b | bit : b & ~bit);
    }
}

int Screen::get(int x, int y) const {
    std::size_t offset = static_cast<std::size_t>(y * 80 + x / 8);
    int value = 0;
    for (int p = 0; p < 4; ++p) value |= (planes[static_cast<std::size_t>(p) * 32000 + offset] >> (7 - x % 8) & 1) << p;
    return value;
}

Screen texturedScreen(unsigned seed) {
    Screen screen;
    std::mt19937 random(seed);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            int up = 1 << random() % 5;
            int left = 4 << random() % 3;
            int value;
            switch (random() % 4) {
                case 0:
                    value = static_cast<int>(random() % 16);
                    break;
                case 1:
                    // With fewer than up lines above, a fixed colour replaces the copy.
                    value = y >= up ? screen.get(x, y - up) : 1;
                    break;
                case 2:
                    value = x >= left ? screen.get(x - left, y) : 2;
                    break;
                default:
                    value = (x / 16 + y / 8) % 16;
                    break;
            }
            screen.set(x, y, value);
        }
    }
    return screen;
}

std::string differenceFromScreen(const testkit::MagPicture& picture, const Screen& screen) {
    // A left of 13 becomes 8, so picture column 0 is compared with screen column 8.
    int left = picture.left & ~7;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            int expected = screen.get(left + x, picture.top + y);
            if (picture.pixel(x, y) != expected) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       std::to_string(picture.pixel(x, y)) + " != " + std::to_string(expected);
            }
        }
    }
    return {};
}

}  // namespace magtest
