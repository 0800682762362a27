#include "desktop/rgb_picture.h"

#include <memory>
#include <new>

namespace desktop {

namespace {

RgbPicture failure(RgbError error, const char* message) {
    RgbPicture picture;
    picture.error = error;
    picture.message = message;
    return picture;
}

std::size_t headerBytes(PictureType type) {
    switch (type) {
        case PictureType::Nk:
            return 40;
        case PictureType::Tg2:
            return 0;
        default:
            return 48;
    }
}

}  // namespace

RgbPicture decodeRgbPicture(const std::uint8_t* bytes, std::size_t size, PictureKind kind) {
    if (size > kLargestPictureFile)
        return failure(RgbError::TooLarge, "the file is too large for a picture (over 16 MiB)");
    if (size == 0) return failure(RgbError::Damaged, "the file is empty");
    try {
        // A fresh black screen, as a new machine: a PD picture's copies read black.
        auto screen = std::make_unique<PictureScreen>();
        const DecodedPicture decoded = decodePicture(bytes, size, kind, *screen);
        switch (decoded.error) {
            case PictureError::None:
                break;
            case PictureError::NotAsk:
                return failure(RgbError::NotPicture, decoded.message);
            case PictureError::TooLarge:
                return failure(RgbError::TooLarge, decoded.message);
        }
        // The core fills a short header with zeros and draws a picture of
        // them; a viewer says the file is cut off instead.
        if (size < headerBytes(decoded.type))
            return failure(RgbError::Damaged, "the file ends inside the picture's header");
        const PictureRect& clip = decoded.clip;
        if (clip.width <= 0 || clip.height <= 0) {
            return failure(
                RgbError::Damaged,
                "the picture has no pixels on the 640 x 400 screen (its rectangle is empty or off the screen)");
        }

        const std::size_t pixels = static_cast<std::size_t>(clip.width) * static_cast<std::size_t>(clip.height);
        std::vector<std::uint8_t> indices(pixels);
        screenIndices(*screen, clip, indices.data());
        std::uint8_t colours[16][3];
        for (int i = 0; i < 16; ++i) {
            colours[i][0] = expandComponent(decoded.palette[i].red);
            colours[i][1] = expandComponent(decoded.palette[i].green);
            colours[i][2] = expandComponent(decoded.palette[i].blue);
        }
        RgbPicture picture;
        picture.width = clip.width;
        picture.height = clip.height;
        picture.rgb.resize(pixels * 3);
        std::uint8_t* to = picture.rgb.data();
        for (const std::uint8_t index : indices) {
            const std::uint8_t* colour = colours[index & 15];
            *to++ = colour[0];
            *to++ = colour[1];
            *to++ = colour[2];
        }
        return picture;
    } catch (const std::bad_alloc&) {
        return failure(RgbError::TooLarge, "not enough memory to load the picture");
    }
}

}  // namespace desktop
