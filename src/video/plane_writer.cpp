// The plane writer's staging buffer and its way in and out of the planes
// (graphics VRAM, machinePlanes()), and the cursor operations for callers
// outside the decoders' loops.
#include "video/plane_writer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

thread_local std::uint8_t stagingBuffer[kPlaneBytes];
static_assert(kBatchColumns * kPlaneCount * kScreenHeight <= static_cast<int>(kPlaneBytes));

// Staged bytes lie column after column, `height` to a column.
void writeStagedColumns(std::uint8_t* plane, const PlaneWalk& walk, int height, int firstColumn, int columns,
                        int firstRow, int rows) {
    for (int r = firstRow; r < firstRow + rows; ++r) {
        std::uint8_t* const line = plane + (walk.originRow + r) * kLineBytes + walk.originColumn;
        for (int c = firstColumn; c < firstColumn + columns; ++c) line[c] = stagingBuffer[c * height + r];
    }
}

#if defined(__SSE2__)
// Four rounds of byte interleaving turn 16 rows of 16 bytes into 16 columns.
inline void transpose16(__m128i x[16]) {
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        __m128i y[16];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            y[2 * i] = _mm_unpacklo_epi8(x[i], x[i + 8]);
            y[2 * i + 1] = _mm_unpackhi_epi8(x[i], x[i + 8]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) x[i] = y[i];
    }
}

// Copies a block of 16 pieces of 16 bytes, turned: byte j of piece i goes to
// byte i of piece j. Pieces of `from` start `fromStride` apart, those of `to`
// `toStride` apart; pieces of `from` from `fromPieces` on read as 0.
void copyTurned(const std::uint8_t* from, int fromStride, int fromPieces, std::uint8_t* to, int toStride) {
    __m128i x[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        x[i] = i < fromPieces ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * fromStride))
                              : _mm_setzero_si128();
    }
    transpose16(x);
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + j * toStride), x[j]);
}

// 16 lines of up to 16 columns.
void writeStagedBlock(std::uint8_t* plane, const PlaneWalk& walk, int height, int firstColumn, int columns,
                      int firstRow) {
    std::uint8_t* const line = plane + (walk.originRow + firstRow) * kLineBytes + walk.originColumn + firstColumn;
    const std::uint8_t* const from = stagingBuffer + firstColumn * height + firstRow;
    if (columns == 16) {
        copyTurned(from, height, 16, line, kLineBytes);
        return;
    }
    alignas(16) std::uint8_t block[16 * 16];
    copyTurned(from, height, columns, block, 16);
    for (int r = 0; r < 16; ++r) std::memcpy(line + r * kLineBytes, block + r * 16, static_cast<std::size_t>(columns));
}
#endif

}  // namespace

std::uint8_t* stagingPlane() { return stagingBuffer; }

// Writes the first `bytes` staged bytes (whole columns, then the top of one
// more) a raster line at a time.
void writeStagedPlane(const PlaneWalk& walk, int bytes) {
    const int height = walk.rowEnd - walk.originRow;
    const int fullColumns = bytes / height;
    std::uint8_t* const plane = walk.planes + static_cast<std::size_t>(walk.plane) * kPlaneBytes;
    int firstRow = 0;
#if defined(__SSE2__)
    for (; firstRow + 16 <= height; firstRow += 16) {
        for (int c = 0; c < fullColumns; c += 16) {
            writeStagedBlock(plane, walk, height, c, fullColumns - c < 16 ? fullColumns - c : 16, firstRow);
        }
    }
#endif
    writeStagedColumns(plane, walk, height, 0, fullColumns, firstRow, height - firstRow);
    writeStagedColumns(plane, walk, height, fullColumns, 1, 0, bytes % height);
}

// The batch's piece of (column, plane) starts at ((column - first) * 4 +
// plane) * height.
namespace {

template <bool load>
void moveColumnBatch(const PlaneWalk& walk) {
    const int height = walk.rowEnd - walk.originRow;
    const int columns = walk.batchEnd - walk.batchColumn;
    for (int p = 0; p < kPlaneCount; ++p) {
        std::uint8_t* const plane = walk.planes + static_cast<std::size_t>(p) * kPlaneBytes;
        int r = 0;
#if defined(__SSE2__)
        if (columns == kBatchColumns) {
            for (; r + 16 <= height; r += 16) {
                std::uint8_t* const lines = plane + (walk.originRow + r) * kLineBytes + walk.batchColumn;
                std::uint8_t* const pieces = stagingBuffer + p * height + r;
                if constexpr (load) {
                    copyTurned(lines, kLineBytes, 16, pieces, kPlaneCount * height);
                } else {
                    copyTurned(pieces, kPlaneCount * height, 16, lines, kLineBytes);
                }
            }
        }
#endif
        for (; r < height; ++r) {
            std::uint8_t* const line = plane + (walk.originRow + r) * kLineBytes + walk.batchColumn;
            for (int c = 0; c < columns; ++c) {
                std::uint8_t& staged = stagingBuffer[(c * kPlaneCount + p) * height + r];
                if constexpr (load) {
                    staged = line[c];
                } else {
                    line[c] = staged;
                }
            }
        }
    }
}

}  // namespace

void loadColumnBatch(PlaneWalk& walk) {
    walk.inBatch = true;
    walk.batchColumn = walk.column;
    walk.batchEnd = walk.column + kBatchColumns < kLineBytes ? walk.column + kBatchColumns : kLineBytes;
    walk.base = stagingBuffer;
    walk.offset = 0;
    moveColumnBatch<true>(walk);
}

void writeColumnBatch(const PlaneWalk& walk) { moveColumnBatch<false>(walk); }

void startPlaneCursor() {
    planeCursor.plane = 0;
    imageState.column = imageState.originColumn;
    imageState.row = imageState.originRow;
    planeCursor.offset = imageState.row * kLineBytes + imageState.column;
}

void putPlaneByte(std::uint8_t value, PlaneOrder order) {
    PlaneWalk walk = beginPlaneWalk();
    if (order == PlaneOrder::PlaneByPlane) {
        putPlaneFill<PlaneOrder::PlaneByPlane>(walk, 1, value);
    } else {
        putPlaneFill<PlaneOrder::ColumnByColumn>(walk, 1, value);
    }
    endPlaneWalk(walk);
}

bool planeCursorDone(PlaneOrder order) { return planeWalkDone(beginPlaneWalk(), order); }

std::uint8_t readLeft(int n) {
    const PlaneWalk walk = beginPlaneWalk();
    return readPlaneAt(walk.planes, walk.plane, walk.offset - n);
}

std::uint8_t readOtherPlane(int plane) {
    const PlaneWalk walk = beginPlaneWalk();
    return readPlaneAt(walk.planes, plane, walk.offset);
}
