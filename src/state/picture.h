// The picture in work: the records that the loaders, the plane writer, the
// palette and the side outputs share. Each thread has its own, so that the
// in-memory core can decode on several threads at once; tevo's run uses the
// main thread's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "state/picture_kind.h"

struct PaletteEntry {
    std::uint8_t red = 0;    // 0..15
    std::uint8_t green = 0;  // 0..15
    std::uint8_t blue = 0;   // 0..15
};
static_assert(sizeof(PaletteEntry) == 3);

// All zero at start and never cleared between pictures: the last picture's
// rectangle and palette stay for the MAG save, the PNG export and the fade.
//
// column and row are held as 32-bit numbers: the rectangle's fields are
// 16-bit, but the drawing position is computed and compared in int, so a
// rectangle reaching past line 32,767 or a run far right of it never wraps
// back onto the screen.
struct ImageState {
    std::int32_t remaining = 0;   // source bytes not yet consumed; <= 0: none left (cursor)
    std::int32_t column = 0;      // drawing position, byte columns (plane writer)
    std::int32_t row = 0;         // drawing position, raster lines (plane writer)
    std::int16_t widthBytes = 0;  // rectangle, set by the header parsers
    std::int16_t originColumn = 0;
    std::int16_t height = 0;
    std::int16_t originRow = 0;
    PaletteEntry palette[16] = {};  // unscaled, set by the header parsers
    std::size_t readPosition = 0;   // index into the source block (cursor)
};
static_assert(sizeof(ImageState::palette) == 48);

extern thread_local ImageState imageState;

enum class PlaneOrder { PlaneByPlane, ColumnByColumn };

struct PlaneCursor {
    std::int16_t plane = 0;   // 0 blue, 1 red, 2 green, 3 intensity; 4: used up (PlaneByPlane)
    std::int32_t offset = 0;  // always row * 80 + column; wide, so it never wraps
};

extern thread_local PlaneCursor planeCursor;

// The ASK variant of the last header parsed: Nk, or Pd1..Pd3 for the PD tags.
extern thread_local PictureType askType;

// A rectangle in pixels.
struct PictureRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The rectangle of a picture record in pixels (the origin and width are
// whole byte columns of 8 pixels).
inline PictureRect pictureRectOf(const ImageState& image) {
    return PictureRect{image.originColumn * 8, image.originRow, image.widthBytes * 8, image.height};
}

// The part of rect on the 640 x 400 screen; an empty one is all zero. A
// picture's clip keeps its edges on byte boundaries.
inline PictureRect clipToScreen(const PictureRect& rect) {
    const int left = rect.left > 0 ? rect.left : 0;
    const int top = rect.top > 0 ? rect.top : 0;
    const int right = rect.left + rect.width < 640 ? rect.left + rect.width : 640;
    const int bottom = rect.top + rect.height < 400 ? rect.top + rect.height : 400;
    if (right <= left || bottom <= top) return PictureRect{};
    return PictureRect{left, top, right - left, bottom - top};
}

// The palette file of the picture in work: its base name + ".RGB", no drive
// and no directory; set for each picture by the driver.
extern std::string palettePath;
// True once the palette file writer created palettePath for the picture in
// work; cleared before each picture, read by the MAG save.
extern bool paletteFileWritten;

// The picture records of this thread as at start (tests and the core).
void resetPictureState();
