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
struct ImageState {
    std::int32_t remaining = 0;     // source bytes not yet consumed; <= 0: none left (cursor)
    std::int16_t column = 0;        // drawing position, byte columns (plane writer)
    std::int16_t row = 0;           // drawing position, raster lines (plane writer)
    std::int16_t widthBytes = 0;    // rectangle, set by the header parsers
    std::int16_t originColumn = 0;
    std::int16_t height = 0;
    std::int16_t originRow = 0;
    PaletteEntry palette[16] = {};  // unscaled, set by the header parsers
    std::size_t readPosition = 0;   // index into the source block (cursor)
};
static_assert(sizeof(ImageState::palette) == 48);

extern ImageState imageState;

// 0 on success; -1 after the allocation or read message, with no block held.
int loadSource(DosFile* stream, std::int32_t length);
// The source block while its loader runs (length + 15 bytes, the data first).
const std::uint8_t* sourceBlock();
std::size_t sourceLength();  // the data length the block was loaded with
std::uint8_t fetchByte();    // 0 for every byte behind the data
void skipBytes(std::int32_t n);
void releaseSource();
