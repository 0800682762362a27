// .TG2: 320 x 400 in the top-left corner of the screen, a fixed palette, and
// a body of plane bytes in PlaneByPlane order, coded as
//   01h..FEh      the byte itself
//   00h n, FFh n  n bytes 00h or FFh (n = 0: nothing)
// No signature: every file is taken as a picture.
#include "decode/tg2.h"

#include <bit>
#include <cstring>

#include "video/plane_writer.h"

const PaletteEntry Tg2Palette[16] = {
    {0, 0, 0},  {15, 13, 11}, {15, 11, 9}, {10, 6, 5},  {14, 10, 6}, {8, 7, 13},  {13, 15, 9}, {8, 7, 8},
    {11, 0, 5}, {6, 3, 14},   {15, 5, 5},  {15, 8, 12}, {4, 14, 8},  {6, 12, 14}, {15, 15, 0}, {15, 15, 15},
};

namespace {

bool isRunMarker(std::uint8_t b) { return b == 0x00 || b == 0xFF; }

// Literal bytes from the read position on, within the data and `remaining`.
// Eight at a time: a word holds a marker when it has a byte 00h or, once
// inverted, a byte 00h; the lowest flag bit marks the first such byte.
std::size_t countLiterals(const SourceWalk& source) {
    const std::size_t limit = sourceBytesLeft(source);
    const std::uint8_t* const at = source.data + source.position;
    std::size_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kLow = 0x0101010101010101u;
        constexpr std::uint64_t kHigh = 0x8080808080808080u;
        for (; n + 8 <= limit; n += 8) {
            std::uint64_t word;
            std::memcpy(&word, at + n, sizeof word);
            const std::uint64_t inverted = ~word;
            const std::uint64_t flags = ((word - kLow) & inverted & kHigh) | ((inverted - kLow) & word & kHigh);
            if (flags != 0) return n + static_cast<std::size_t>(std::countr_zero(flags) / 8);
        }
    }
    while (n < limit && !isRunMarker(at[n])) ++n;
    return n;
}

}  // namespace

void parseTg2Header() {
    imageState.widthBytes = kTg2WidthBytes;
    imageState.height = kTg2Height;
    imageState.originColumn = 0;
    imageState.originRow = 0;
    for (int i = 0; i < 16; ++i) imageState.palette[i] = Tg2Palette[i];
}

// Literal bytes come in spans, put in one piece; each is still a token of
// its own (the spans stop where data or the rectangle end).
void decodeTg2Body() {
    constexpr auto order = PlaneOrder::PlaneByPlane;
    SourceWalk source = beginSourceWalk();
    PlaneWalk planes = beginStagedPlaneWalk();
    while (source.remaining > 0 && !planeWalkDone(planes, order)) {
        const std::size_t span = countLiterals(source);
        if (span > 0) {
            skipFrom(source, putPlaneBytes<order>(planes, source.data + source.position, static_cast<unsigned>(span)));
            continue;
        }
        const std::uint8_t b = fetchFrom(source);
        putPlaneFill<order>(planes, fetchFrom(source), b);
    }
    endPlaneWalk(planes);
    endSourceWalk(source);
}
