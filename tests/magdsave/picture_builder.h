// Screens and the pictures that draw them, for the MAG tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/source.h"
#include "support/mag_decoder.h"

namespace magtest {

// The four planes of the 640 x 400 screen, pixel by pixel.
struct Screen {
    std::vector<std::uint8_t> planes = std::vector<std::uint8_t>(4 * 32000);

    void set(int x, int y, int value);
    int get(int x, int y) const;
};

// Noise mixed with copies of pixels 1..16 lines up and 4..16 pixels left, so
// that every MAG copy code has a chance.
Screen texturedScreen(unsigned seed);

// "" when the picture holds the screen's pixels where its header places it
// (widened to 8-pixel columns), else the first pixel that differs.
std::string differenceFromScreen(const testkit::MagPicture& picture, const Screen& screen);

}  // namespace magtest
