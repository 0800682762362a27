// The screen at any size, sharp: enlarged by whole pixels to the next whole
// factor at or above the size in each direction, then reduced to the size
// once, each output pixel the average of the area it covers. Every screen
// pixel keeps its size to within one blended edge: never uneven rows of 2
// and 3 pixels, never rows blurred into each other. The window of the
// monitor and of tevo-view use it wherever a size is not a whole multiple.
#pragma once

#include <cstdint>
#include <vector>

struct SharpArea {
    int width = 0, height = 0;  // the output's size
    int x = 0, y = 0;           // where it lies in its surroundings
};

// Where the screen (640 x 400, or 640 x 480 in the 4:3 shape) goes in an
// output of width x height: whole multiples only, the largest that fits
// (at least 1), or with fill the largest the shape allows, each side
// rounded to the nearest pixel; centred.
SharpArea sharpArea(int width, int height, bool aspect4x3, bool fill);

// pixels: the 640 x 400 screen, 0xFFRRGGBB; out: width x height of them.
void sharpScale(const std::uint32_t* pixels, int width, int height, std::vector<std::uint32_t>& out);
