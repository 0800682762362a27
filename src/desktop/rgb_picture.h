// A picture file's bytes as the RGB pixels a desktop viewer shows: the
// picture's rectangle clipped to the screen, through its own palette at
// full tone (component c as c x 17), exactly the pixels of tevo's --png.
// On the in-memory core: no files, no terminal, no process-wide state, so
// loads may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/picture.h"

namespace desktop {

// The largest file taken. The biggest picture codes to well under 1 MiB;
// the bound keeps a hostile stream from holding memory without end.
inline constexpr std::size_t kLargestPictureFile = 16u << 20;

enum class RgbError {
    None,
    NotPicture,  // no ASK header: some other kind of file
    Damaged,     // the file ends inside its header, is empty, or shows nothing
    TooLarge,    // over kLargestPictureFile, or no memory
};

struct RgbPicture {
    RgbError error = RgbError::None;
    const char* message = "";  // English, for the error; "" without one
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows packed, top row first
};

// Never throws: a shortage of memory comes back as TooLarge.
RgbPicture decodeRgbPicture(const std::uint8_t* bytes, std::size_t size, PictureKind kind);

}  // namespace desktop
