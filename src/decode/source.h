// The picture in work and its source block: the whole picture (a file or an
// archive member) read into memory, taken byte by byte through the cursor.
#pragma once

#include <cstddef>
#include <cstdint>

struct DosFile;

struct PaletteEntry {
    std::uint8_t red = 0;    // 0..15
    std::uint8_t green = 0;  // 0..15
    std::uint8_t blue = 0;   // 0..15
};
static_assert(sizeof(PaletteEntry) == 3);

// One process-wide record, all zero at start and never cleared between
// pictures: the last picture's rectangle and palette stay for the MAG save,
// the PNG export and the fade.
//
// column and row are held as 32-bit numbers: the rectangle's fields are
// 16-bit, but the drawing position is computed and compared in int, so a
// rectangle reaching past line 32,767 or a run far right of it never wraps
// back onto the screen.
struct ImageState {
    std::int32_t remaining = 0;     // source bytes not yet consumed; <= 0: none left (cursor)
    std::int32_t column = 0;        // drawing position, byte columns (plane writer)
    std::int32_t row = 0;           // drawing position, raster lines (plane writer)
    std::int16_t widthBytes = 0;    // rectangle, set by the header parsers
    std::int16_t originColumn = 0;
    std::int16_t height = 0;
    std::int16_t originRow = 0;
    PaletteEntry palette[16] = {};  // unscaled, set by the header parsers
    std::size_t readPosition = 0;   // index into the source block (cursor)
};
static_assert(sizeof(ImageState::palette) == 48);

extern ImageState imageState;

// Pieces in which a picture is read, each one record that must arrive whole.
inline constexpr std::int32_t kSourcePieceBytes = 16384;
// Spare bytes behind the data in every block (never written, never read).
inline constexpr std::uint32_t kSourceSpareBytes = 15;

// 0 on success; -1 after the allocation or read message, with no block held.
int loadSource(DosFile* stream, std::int32_t length);
// The same from bytes already in memory (tests, benchmarks, fuzzing).
int loadSourceBytes(const void* data, std::int32_t length);
// The source block while its loader runs (length + 15 bytes, the data first).
const std::uint8_t* sourceBlock();
std::size_t sourceLength();  // the data length the block was loaded with
// The byte at a fixed offset from the block's start, 0 behind the data: the
// header parsers read through it, so a picture shorter than its header never
// reads outside the block.
std::uint8_t sourceByteAt(std::size_t offset);
std::uint8_t fetchByte();    // 0 for every byte behind the data
void skipBytes(std::int32_t n);
void releaseSource();

// The cursor in registers, for the decoders' loops: taken from imageState
// with beginSourceWalk and stored back with endSourceWalk.
struct SourceWalk {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;    // data bytes in the block
    std::size_t position = 0;  // readPosition
    std::int32_t remaining = 0;
};

// Inline, so that the walk stays in registers (see beginPlaneWalk).
inline SourceWalk beginSourceWalk() {
    return SourceWalk{sourceBlock(), sourceLength(), imageState.readPosition, imageState.remaining};
}

inline void endSourceWalk(SourceWalk walk) {
    imageState.readPosition = walk.position;
    imageState.remaining = walk.remaining;
}

// Data bytes that can be fetched before `remaining` runs out.
inline std::size_t sourceBytesLeft(const SourceWalk& walk) {
    if (walk.remaining <= 0 || walk.position >= walk.length) return 0;
    const std::size_t inBlock = walk.length - walk.position;
    const auto counted = static_cast<std::size_t>(walk.remaining);
    return counted < inBlock ? counted : inBlock;
}

// Steps over n bytes already taken in one piece (n within sourceBytesLeft).
inline void skipFrom(SourceWalk& walk, std::size_t n) {
    walk.position += n;
    walk.remaining -= static_cast<std::int32_t>(n);
}

// Every byte behind the data is 0, however far a token reaches: this one
// comparison is what keeps every fetch inside the block.
inline std::uint8_t fetchFrom(SourceWalk& walk) {
    std::uint8_t value = walk.position < walk.length ? walk.data[walk.position] : 0;
    ++walk.position;
    --walk.remaining;
    return value;
}
