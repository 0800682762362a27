/*
 * Puts plane bytes into the picture rectangle in two ways. The first moves a cursor, shared
 * through planeCursor and the row and column of imageState: startPlaneCursor sets it to the
 * rectangle's origin, and putPlaneByte and the reads work from where it stands. The second takes a
 * plane staged column after column in stagingPlane, which writeStagedPlane copies line by line
 * into the walk's current plane without moving the walk.
 */
#include "display/plane_writer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PlaneCursor planeCursor;

namespace {

std::uint8_t stagingBuffer[kPlaneBytes];


// Staged bytes lie column after column, `height` to a column.
void writeStagedColumns(std::uint8_t* plane, const PlaneWalk& walk, int height, int firstColumn, int columns,
                        int firstRow, int rows) {
    for (int r = firstRow; r < firstRow + rows; ++r) {
        std::uint8_t* const line = plane + (walk.originRow + r) * kLineBytes + walk.originColumn;
        for (int c = firstColumn; c < firstColumn + columns; ++c) line[c] = stagingBuffer[c * height + r];
    }
}

#if defined(__SSE2__)
// 16 lines of up to 16 columns: 16 column pieces in, 16 line pieces out,
// through four rounds of byte interleaving.
void writeStagedBlock(std::uint8_t* plane, const PlaneWalk& walk, int height, int firstColumn, int columns,
                      int firstRow) {
    __m128i x[16];
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
        x[j] = j < columns ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                 stagingBuffer + (firstColumn + j) * height + firstRow))
                           : _mm_setzero_si128();
    }
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        __m128i y[16];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            y[2 * i] = _mm_unpacklo_epi8(x[i], x[i + 8]);
            y[2 * i + 1] = _mm_unpackhi_epi8(x[i], x[i + 8]);
        }
        for (int i = 0; i < 16; ++i) x[i] = y[i];
    }
#pragma GCC unroll 16
    for (int r = 0; r < 16; ++r) {
        std::uint8_t* const line = plane + (walk.originRow + firstRow + r) * kLineBytes + walk.originColumn + firstColumn;
        // A full store for a narrower block would overwrite the plane bytes to its right.
        if (columns == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line), x[r]);
        } else {
            alignas(16) std::uint8_t piece[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(piece), x[r]);
            std::memcpy(line, piece, static_cast<std::size_t>(columns));
        }
    }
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
    // Rows the 16-line blocks left over, or all rows without SSE2: at height 100, rows 96 to 99.
    writeStagedColumns(plane, walk, height, 0, fullColumns, firstRow, height - firstRow);
    // With 250 bytes at height 100, two columns are full and rows 0 to 49 of the third are written
    // here; a remainder of 0 writes nothing.
    writeStagedColumns(plane, walk, height, fullColumns, 1, 0, bytes % height);
}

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
    // From column 0 this reaches the end of the line above: row 2 with n = 1 gives offset 159. On
    // row 0 the offset turns negative and reads as 0.
    return readPlaneAt(walk.planes, walk.plane, walk.offset - n);
}

std::uint8_t readOtherPlane(int plane) {
    const PlaneWalk walk = beginPlaneWalk();
    return readPlaneAt(walk.planes, plane, walk.offset);
}
