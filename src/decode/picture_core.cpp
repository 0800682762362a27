// The in-memory core over the same picture sequence as tevo's run: the
// picture source, the header, the plane writer and the body decoders, on a
// screen attached to the calling thread for the call. The thread's picture
// records are put back afterwards, so a call leaves nothing behind, also on
// a thread that runs tevo.
#include "decode/picture_core.h"

#include <algorithm>
#include <cstdint>

#include "decode/picture_sequence.h"
#include "decode/source.h"
#include "video/palette_registers.h"
#include "video/plane_writer.h"

namespace {

// The thread's records and machine as they were before the call.
struct SavedThreadState {
    ImageState image = imageState;
    PlaneCursor cursor = planeCursor;
    PictureType type = askType;
    std::uint8_t* machine = nullptr;

    explicit SavedThreadState(PictureScreen& screen) : machine(attachThreadMachine(screen.bytes)) {
        imageState = ImageState{};
        planeCursor = PlaneCursor{};
        askType = PictureType::Nk;
    }
    ~SavedThreadState() {
        releaseSource();
        attachThreadMachine(machine);
        imageState = image;
        planeCursor = cursor;
        askType = type;
    }
    SavedThreadState(const SavedThreadState&) = delete;
    SavedThreadState& operator=(const SavedThreadState&) = delete;
};

DecodedPicture failure(PictureError error, const char* message) {
    DecodedPicture picture;
    picture.error = error;
    picture.message = message;
    return picture;
}

}  // namespace

DecodedPicture decodePicture(const std::uint8_t* bytes, std::size_t size, PictureKind kind, PictureScreen& screen) {
    // The loader takes a signed 32-bit length and a block of length + 15.
    constexpr std::size_t kLargest = 0x80000000u - kSourceSpareBytes;
    if (size > kLargest) return failure(PictureError::TooLarge, "the file is too large for a picture");

    SavedThreadState saved(screen);
    if (takeSourceBytes(bytes, static_cast<std::int32_t>(size)) != 0) {
        return failure(PictureError::TooLarge, "not enough memory to load the picture");
    }
    DecodedPicture picture;
    if (readPictureHeader(kind, picture.type) != 0) {
        return failure(PictureError::NotAsk, "not an ASK picture (it begins with none of -PD1-, -PD2-, -PD3-, NK)");
    }
    picture.rect = pictureRectOf(imageState);
    picture.clip = clipToScreen(picture.rect);
    std::copy(imageState.palette, imageState.palette + 16, picture.palette);

    uploadPalette(scalePalette(imageState.palette, 100));
    drawPictureBody(picture.type);
    picture.drawn = true;
    return picture;
}

void screenIndices(const PictureScreen& screen, const PictureRect& rect, std::uint8_t* out) {
    const int width = rect.width;
    for (int y = 0; y < rect.height; ++y, out += width) {
        const std::uint8_t* planes = screen.planes();
        const int line = rect.top + y;
        // Whole byte columns where the rectangle has them, single pixels at
        // ragged edges.
        int x = rect.left;
        const int end = rect.left + width;
        std::uint8_t* to = out;
        while (x < end && x % 8 != 0) *to++ = static_cast<std::uint8_t>(pixelIndexAt(planes, x++, line));
        const int columns = (end - x) / 8;
        lineIndices(planes, line, x / 8, columns, to);
        to += columns * 8;
        x += columns * 8;
        while (x < end) *to++ = static_cast<std::uint8_t>(pixelIndexAt(planes, x++, line));
    }
}
