/*
 * Turns the bytes of a picture file into an IndexedPicture, or into one that carries only an error
 * and its message. The size is checked first, then the bytes are drawn on a screen made for this
 * call, and pixels are copied out only once the header and the clipped rectangle have passed. The
 * tag tests at the end look at the first few bytes and decode nothing.
 */
#include "desktop/indexed_picture.h"

#include <cstring>
#include <memory>
#include <new>

namespace desktop {

namespace {

IndexedPicture failure(ViewerError error, const char* message) {
    IndexedPicture picture;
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

IndexedPicture decodeIndexedPicture(const std::uint8_t* bytes, std::size_t size, PictureKind kind) {
    // The bound itself is still taken: 16777216 bytes pass, one more is refused.
    if (size > kLargestPictureFile)
        return failure(ViewerError::TooLarge, "the file is too large for a picture (over 16 MiB)");
    if (size == 0) return failure(ViewerError::Damaged, "the file is empty");
    // The screen and the index buffer are both allocated inside the try, so running out of memory
    // at either comes back as TooLarge.
    try {
        // A fresh black screen, as a new machine: a PD picture's copies read black.
        auto screen = std::make_unique<PictureScreen>();
        const DecodedPicture decoded = decodePicture(bytes, size, kind, *screen);
        switch (decoded.error) {
            case PictureError::None:
                break;
            case PictureError::NotAsk:
                return failure(ViewerError::NotPicture, decoded.message);
            case PictureError::TooLarge:
                return failure(ViewerError::TooLarge, decoded.message);
        }
        // The core fills a short header with zeros and draws a picture of
        // them; a viewer says the file is cut off instead.
        if (size < headerBytes(decoded.type))
            return failure(ViewerError::Damaged, "the file ends inside the picture's header");
        const PictureRect& clip = decoded.clip;
        // This has to come before the resize below, where a negative width cast to size_t would
        // become a huge count.
        if (clip.width <= 0 || clip.height <= 0) {
            return failure(
                ViewerError::Damaged,
                "the picture has no pixels on the 640 x 400 screen (its rectangle is empty or off the screen)");
        }
        IndexedPicture picture;
        picture.type = decoded.type;
        picture.left = clip.left;
        picture.top = clip.top;
        picture.width = clip.width;
        picture.height = clip.height;
        std::memcpy(picture.palette, decoded.palette, sizeof picture.palette);
        picture.identity = identityOfPicture(kind, decoded.type, clip, decoded.palette, "");
        // One byte a pixel, so a full 640 x 400 picture takes 256000. The buffer gets its size
        // first because screenIndices is handed a bare pointer.
        picture.indices.resize(static_cast<std::size_t>(clip.width) * static_cast<std::size_t>(clip.height));
        screenIndices(*screen, clip, picture.indices.data());
        return picture;
    } catch (const std::bad_alloc&) {
        return failure(ViewerError::TooLarge, "not enough memory to load the picture");
    }
}

namespace {

bool hasPdTag(const std::uint8_t* bytes, std::size_t size) {
    return size >= 5 && (std::memcmp(bytes, "-PD1-", 5) == 0 || std::memcmp(bytes, "-PD2-", 5) == 0 ||
                         std::memcmp(bytes, "-PD3-", 5) == 0);
}

bool hasNkTag(const std::uint8_t* bytes, std::size_t size) { return size >= 2 && bytes[0] == 'N' && bytes[1] == 'K'; }

}  // namespace

bool hasAskTag(const std::uint8_t* bytes, std::size_t size) { return hasPdTag(bytes, size) || hasNkTag(bytes, size); }

bool looksLikeAsk(const std::uint8_t* bytes, std::size_t size) {
    // A PD tag decides by itself. For NK the masks leave 0..3 in the width's high byte and 0..1 in
    // the height's, so 02 80 01 90 (640 x 400) passes and 04 00 as a width does not.
    if (hasPdTag(bytes, size)) return true;
    // NK: big-endian width and height behind the tag.
    return size >= kAskSignatureBytes && hasNkTag(bytes, size) && (bytes[2] & 0xFC) == 0 && (bytes[4] & 0xFE) == 0;
}

}  // namespace desktop
