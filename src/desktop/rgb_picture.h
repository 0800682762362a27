// A picture file's bytes as the RGB pixels a desktop viewer shows: the
// indexed picture through its own palette at full tone (component c as
// c x 17), exactly the pixels of tevo's --png.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "desktop/indexed_picture.h"

namespace desktop {

struct RgbPicture {
    ViewerError error = ViewerError::None;
    const char* message = "";  // English, for the error; "" without one
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows packed, top row first
};

// Never throws: a shortage of memory comes back as TooLarge.
RgbPicture decodeRgbPicture(const std::uint8_t* bytes, std::size_t size, PictureKind kind);

}  // namespace desktop
