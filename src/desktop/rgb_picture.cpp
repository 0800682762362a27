/*
 * Decodes the file to palette indices first, then expands each index through a 16-entry colour
 * table into packed RGB bytes. A decode error is passed on with its message, leaving the size at 0
 * x 0 and no pixels.
 */
#include "desktop/rgb_picture.h"

#include <new>

namespace desktop {

RgbPicture decodeRgbPicture(const std::uint8_t* bytes, std::size_t size, PictureKind kind) {
    const IndexedPicture indexed = decodeIndexedPicture(bytes, size, kind);
    RgbPicture picture;
    picture.error = indexed.error;
    picture.message = indexed.message;
    if (indexed.error != ViewerError::None) return picture;
    std::uint8_t colours[16][3];
    for (int i = 0; i < 16; ++i) {
        colours[i][0] = expandComponent(indexed.palette[i].red);
        colours[i][1] = expandComponent(indexed.palette[i].green);
        colours[i][2] = expandComponent(indexed.palette[i].blue);
    }
    // The pixels take three times the room of the indices, so this can fail where the decode
    // succeeded; width and height wait until it has.
    try {
        picture.rgb.resize(indexed.indices.size() * 3);
    } catch (const std::bad_alloc&) {
        picture.error = ViewerError::TooLarge;
        picture.message = "not enough memory to load the picture";
        return picture;
    }
    picture.width = indexed.width;
    picture.height = indexed.height;
    std::uint8_t* to = picture.rgb.data();
    for (const std::uint8_t index : indexed.indices) {
        // The mask keeps the lookup inside the table whatever the byte holds.
        const std::uint8_t* colour = colours[index & 15];
        *to++ = colour[0];
        *to++ = colour[1];
        *to++ = colour[2];
    }
    return picture;
}

}  // namespace desktop
