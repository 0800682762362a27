// The source block: the whole picture (a file or an
// archive member) read into memory, taken byte by byte through the cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/picture.h"

struct DosFile;

// Pieces in which a picture is read, each one record that must arrive whole.
inline constexpr std::int32_t kSourcePieceBytes = 16384;
// Spare bytes behind the data in every block (never written, never read).
inline constexpr std::uint32_t kSourceSpareBytes = 15;

// 0 on success; -1 after the allocation or read message, with no block held.
int loadSource(DosFile* stream, std::int32_t length);
// The same from bytes already in memory (tests, benchmarks, fuzzing).
int loadSourceBytes(const void* data, std::int32_t length);
// As loadSourceBytes, but silent: -1 when no block could be had.
int takeSourceBytes(const void* data, std::int32_t length);
// The steps under all three: a block for length bytes (the one block held,
// an earlier one released), its data still to be filled in, or nullptr with
// none held; then the cursor at its start with length bytes to go.
std::uint8_t* reserveSource(std::int32_t length);
void startSource(std::int32_t length);
// The source block while its loader runs (length + 15 bytes, the data first).
const std::uint8_t* sourceBlock();
std::size_t sourceLength();  // the data length the block was loaded with
// The byte at a fixed offset from the block's start, 0 behind the data: the
// header parsers read through it, so a picture shorter than its header never
// reads outside the block.
std::uint8_t sourceByteAt(std::size_t offset);
std::uint8_t fetchByte();  // 0 for every byte behind the data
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
