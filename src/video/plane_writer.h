// The plane writer: places the decoders' stream of plane bytes into the
// picture rectangle of imageState, one byte column at a time, top down.
//
// Positions are computed and compared in int (offset = row * 80 + column),
// so an off-screen position never wraps into the planes. What lies outside
// the four planes never changes:
//   - a store at an offset outside 0..31,999 is dropped (a direct walk
//     works out which bytes of a column piece land on the screen and
//     stores only those);
//   - a read there gives 0, and so does a read of the plane before plane 0;
//   - the staged walks below, which store without that comparison, are taken
//     only where every position they can reach lies on the screen.
#pragma once

#include <cstdint>
#include <cstring>

#include "state/picture.h"
#include "machine/machine.h"

inline constexpr int kPlaneLastIndex = kPlaneCount - 1;

void startPlaneCursor();
void putPlaneByte(std::uint8_t value, PlaneOrder order);
bool planeCursorDone(PlaneOrder order);
std::uint8_t readLeft(int n);  // n = 1 or 2
std::uint8_t readOtherPlane(int plane);

// The writer in registers, for the decoders' loops: taken from planeCursor
// and imageState with beginPlaneWalk, stored back with endPlaneWalk.
//
// A staged walk (PlaneByPlane on a rectangle inside the screen) puts a
// plane's bytes into a staging buffer in the order they come, a column
// after the other, and writes them out a raster line at a time when the
// plane is full or the walk ends: the same bytes at the same places, without
// a cache line a byte. There offset indexes the staging buffer and row and
// column are worked out at the end.
struct PlaneWalk {
    std::uint8_t* planes = nullptr;  // machinePlanes()
    std::uint8_t* base = nullptr;    // the current plane or the staging buffer (unused once plane > 3)
    int plane = 0;
    int offset = 0;
    int row = 0;
    int column = 0;
    int originRow = 0;
    int rowEnd = 0;  // originRow + height
    int originColumn = 0;
    int columnEnd = 0;    // originColumn + widthBytes
    int stagedBytes = 0;  // a plane's bytes (widthBytes x height) in a staged walk, else 0
    // A ColumnByColumn walk in a column batch (see beginColumnBatchWalk):
    // the batch's first column and the column after it.
    bool inBatch = false;
    int batchColumn = 0;
    int batchEnd = 0;
};

// Inline, so that the walk never leaves registers: a plane store could
// otherwise change it, as far as the compiler knows.
inline PlaneWalk beginPlaneWalk() {
    PlaneWalk walk;
    walk.planes = machinePlanes();
    walk.plane = planeCursor.plane;
    walk.base = walk.planes + static_cast<std::size_t>(walk.plane) * kPlaneBytes;
    walk.offset = planeCursor.offset;
    walk.row = imageState.row;
    walk.column = imageState.column;
    walk.originRow = imageState.originRow;
    walk.rowEnd = imageState.originRow + imageState.height;
    walk.originColumn = imageState.originColumn;
    walk.columnEnd = imageState.originColumn + imageState.widthBytes;
    return walk;
}

std::uint8_t* stagingPlane();  // kPlaneBytes bytes
// Writes the first `bytes` staged bytes out to plane walk.plane.
void writeStagedPlane(const PlaneWalk& walk, int bytes);

// For PlaneByPlane decoders: staged when the rectangle lies inside the
// screen and the cursor is at the start of a plane, else direct.
inline PlaneWalk beginStagedPlaneWalk() {
    PlaneWalk walk = beginPlaneWalk();
    const bool insideScreen = walk.originColumn >= 0 && walk.columnEnd > walk.originColumn &&
                              walk.columnEnd <= kLineBytes && walk.originRow >= 0 && walk.rowEnd > walk.originRow &&
                              walk.rowEnd <= kScreenHeight;
    const bool atPlaneStart =
        walk.plane <= kPlaneLastIndex && walk.row == walk.originRow && walk.column == walk.originColumn;
    if (insideScreen && atPlaneStart) {
        walk.stagedBytes = (walk.columnEnd - walk.originColumn) * (walk.rowEnd - walk.originRow);
        walk.base = stagingPlane();
        walk.offset = 0;
    }
    return walk;
}

inline void endPlaneWalk(PlaneWalk walk) {
    if (walk.stagedBytes != 0 && walk.plane <= kPlaneLastIndex) {
        writeStagedPlane(walk, walk.offset);
        const int height = walk.rowEnd - walk.originRow;
        walk.column = walk.originColumn + walk.offset / height;
        walk.row = walk.originRow + walk.offset % height;
        walk.offset = walk.row * kLineBytes + walk.column;
    } else if (walk.stagedBytes != 0) {
        walk.column = walk.originColumn;
        walk.row = walk.originRow;
        walk.offset = walk.row * kLineBytes + walk.column;
    }
    planeCursor.plane = static_cast<std::int16_t>(walk.plane);
    planeCursor.offset = walk.offset;
    imageState.row = walk.row;
    imageState.column = walk.column;
}

inline bool planeWalkDone(const PlaneWalk& walk, PlaneOrder order) {
    return order == PlaneOrder::PlaneByPlane ? walk.plane > kPlaneLastIndex : walk.column >= walk.columnEnd;
}

// Reads at an offset of a plane; 0 outside the plane's 32,000 bytes and for
// the plane before plane 0 (or any plane outside 0..3).
inline std::uint8_t readPlaneAt(const std::uint8_t* planes, int plane, int offset) {
    if (static_cast<unsigned>(plane) >= kPlaneCount || static_cast<unsigned>(offset) >= kPlaneBytes) return 0;
    return planes[static_cast<std::size_t>(plane) * kPlaneBytes + static_cast<unsigned>(offset)];
}

template <PlaneOrder order>
inline void finishPlaneColumn(PlaneWalk& walk) {
    walk.row = walk.originRow;
    if constexpr (order == PlaneOrder::PlaneByPlane) {
        if (++walk.column >= walk.columnEnd) {
            ++walk.plane;
            walk.column = walk.originColumn;
        }
    } else {
        if (++walk.plane > kPlaneLastIndex) {
            walk.plane = 0;
            ++walk.column;
        }
    }
    walk.offset = walk.row * kLineBytes + walk.column;
    walk.base = walk.planes + static_cast<std::size_t>(walk.plane) * kPlaneBytes;
}

inline void finishStagedPlane(PlaneWalk& walk) {
    writeStagedPlane(walk, walk.stagedBytes);
    ++walk.plane;
    walk.offset = 0;
}

// What putPlaneRun tells of the bytes it passes over off the screen: no one
// needs to know, unless their values come from a source that must move on.
struct NoSkip {
    void operator()(unsigned, unsigned) const {}
};

// The bytes of a column piece that land on the screen: the k-th of n bytes
// lies at offset + k * 80, on the screen for k in [first, end).
struct OnScreen {
    unsigned first;
    unsigned end;
};
inline OnScreen onScreenPart(int offset, unsigned n) {
    constexpr long long kLast = kPlaneBytes - 1;
    const long long o = offset;
    const long long first = o >= 0 ? 0 : (-o + kLineBytes - 1) / kLineBytes;
    const long long end = o > kLast ? 0 : (kLast - o) / kLineBytes + 1;
    const unsigned f = static_cast<unsigned>(first < n ? first : n);
    const unsigned e = static_cast<unsigned>(end < n ? end : n);
    return {f, e > f ? e : f};
}

// Puts count bytes, value(i, offset, plane) for the i-th of them, asked for
// just before it is put (offset is the plane offset; a staged walk gives the
// staging index, and only decoders that read no planes stage). Returns the
// bytes put: all of them, unless plane 3 filled up (PlaneByPlane) and the
// rest was dropped.
//
// A direct walk goes a column piece at a time. Only the bytes of a piece
// that land on the screen are asked for and stored, each with one plain
// store and an addition of 80; skip(i, n) is told of the n bytes from the
// i-th on that land off it, so that a piece off the screen costs nothing but
// its own step, whatever its length.
template <PlaneOrder order, typename Value, typename Skip = NoSkip>
inline unsigned putPlaneRun(PlaneWalk& walk, unsigned count, Value&& value, Skip&& skip = Skip{}) {
    unsigned i = 0;
    while (i < count) {
        if (order == PlaneOrder::PlaneByPlane && walk.plane > kPlaneLastIndex) return i;
        if (order == PlaneOrder::PlaneByPlane && walk.stagedBytes != 0) {
            // Inside the rectangle: every staged index is below stagedBytes.
            const unsigned room = static_cast<unsigned>(walk.stagedBytes - walk.offset);
            const unsigned end = count - i > room ? i + room : count;
            std::uint8_t* const base = walk.base;
            int offset = walk.offset;
            for (; i < end; ++i, ++offset) base[offset] = value(i, offset, walk.plane);
            walk.offset = offset;
            if (walk.offset == walk.stagedBytes) finishStagedPlane(walk);
            continue;
        }
        // Bytes left in this column; with a height of 0 or below every byte
        // finishes its column.
        const int piece = walk.rowEnd - walk.row;
        const unsigned take = piece > 0 ? static_cast<unsigned>(piece) : 1u;
        const unsigned end = count - i > take ? i + take : count;
        std::uint8_t* const base = walk.base;
        const int plane = walk.plane;
        const unsigned n = end - i;
        const OnScreen part = onScreenPart(walk.offset, n);
        if (part.first > 0) skip(i, part.first);
        int offset = walk.offset + static_cast<int>(part.first) * kLineBytes;
        for (unsigned k = i + part.first; k < i + part.end; ++k, offset += kLineBytes)
            base[offset] = value(k, offset, plane);
        if (part.end < n) skip(i + part.end, n - part.end);
        walk.row += static_cast<int>(n);
        walk.offset += static_cast<int>(n) * kLineBytes;
        i = end;
        if (walk.row >= walk.rowEnd) finishPlaneColumn<order>(walk);
    }
    return count;
}

// Puts one byte; the caller has made sure the rectangle is not used up.
template <PlaneOrder order>
inline void putPlaneStep(PlaneWalk& walk, std::uint8_t v) {
    if (order == PlaneOrder::PlaneByPlane && walk.stagedBytes != 0) {
        walk.base[walk.offset] = v;
        if (++walk.offset == walk.stagedBytes) finishStagedPlane(walk);
        return;
    }
    if (static_cast<unsigned>(walk.offset) < kPlaneBytes) walk.base[walk.offset] = v;
    walk.offset += kLineBytes;
    if (++walk.row >= walk.rowEnd) finishPlaneColumn<order>(walk);
}

template <PlaneOrder order>
inline unsigned putPlaneFill(PlaneWalk& walk, unsigned count, std::uint8_t v) {
    return putPlaneRun<order>(walk, count, [v](unsigned, int, int) { return v; });
}

// Puts count bytes, first and second by turns, first first.
template <PlaneOrder order>
inline unsigned putPlaneByTurns(PlaneWalk& walk, unsigned count, std::uint8_t first, std::uint8_t second) {
    if (order == PlaneOrder::PlaneByPlane && walk.stagedBytes != 0) {
        // Eight bytes a store; an even step keeps the turn.
        const std::uint64_t pairs = (first | static_cast<std::uint64_t>(second) << 8) * 0x0001000100010001u;
        const std::uint64_t swapped = (second | static_cast<std::uint64_t>(first) << 8) * 0x0001000100010001u;
        unsigned i = 0;
        while (i < count && walk.plane <= kPlaneLastIndex) {
            const unsigned room = static_cast<unsigned>(walk.stagedBytes - walk.offset);
            const unsigned end = count - i > room ? i + room : count;
            std::uint8_t* at = walk.base + walk.offset;
            walk.offset += static_cast<int>(end - i);
            const std::uint64_t& pattern = (i & 1) == 0 ? pairs : swapped;
            for (; i + 8 <= end; i += 8, at += 8) std::memcpy(at, &pattern, 8);
            for (; i < end; ++i) *at++ = (i & 1) == 0 ? first : second;
            if (walk.offset == walk.stagedBytes) finishStagedPlane(walk);
        }
        return i;
    }
    return putPlaneRun<order>(walk, count, [=](unsigned i, int, int) { return (i & 1) != 0 ? second : first; });
}

// Puts count bytes from memory; returns the bytes put, as putPlaneRun.
template <PlaneOrder order>
inline unsigned putPlaneBytes(PlaneWalk& walk, const std::uint8_t* bytes, unsigned count) {
    if (order == PlaneOrder::PlaneByPlane && walk.stagedBytes != 0) {
        unsigned done = 0;
        while (done < count && walk.plane <= kPlaneLastIndex) {
            const unsigned room = static_cast<unsigned>(walk.stagedBytes - walk.offset);
            const unsigned take = count - done > room ? room : count - done;
            std::memcpy(walk.base + walk.offset, bytes + done, take);
            done += take;
            walk.offset += static_cast<int>(take);
            if (walk.offset == walk.stagedBytes) finishStagedPlane(walk);
        }
        return done;
    }
    return putPlaneRun<order>(walk, count, [bytes](unsigned i, int, int) { return bytes[i]; });
}

// Column batches, for the ColumnByColumn decoder, which also reads planes.
//
// A batch holds up to 16 columns of the rectangle's lines, all four planes,
// in the order ColumnByColumn puts them: column after column, in each the
// planes 0 to 3, in each plane `height` bytes from the top. It is filled from
// the planes when it begins and written back whole when the walk leaves it,
// so every read of a position in the batch sees what the planes would hold;
// columns left of it are already written back. Past column 79 the walk goes
// on direct. offset is then the index in the batch; plane, row and column
// stay exact.
inline constexpr int kBatchColumns = 16;

void loadColumnBatch(PlaneWalk& walk);  // at walk.column, plane 0, the top line
void writeColumnBatch(const PlaneWalk& walk);

// Batched when the rectangle's lines lie on the screen and the cursor is at
// the top of plane 0 of a column on the screen, else direct.
inline PlaneWalk beginColumnBatchWalk() {
    PlaneWalk walk = beginPlaneWalk();
    if (walk.originRow >= 0 && walk.rowEnd > walk.originRow && walk.rowEnd <= kScreenHeight && walk.column >= 0 &&
        walk.column < kLineBytes && walk.plane == 0 && walk.row == walk.originRow) {
        loadColumnBatch(walk);
    }
    return walk;
}

inline void endColumnBatchWalk(PlaneWalk walk) {
    if (walk.inBatch) {
        writeColumnBatch(walk);
        walk.inBatch = false;
        walk.offset = walk.row * kLineBytes + walk.column;
    }
    endPlaneWalk(walk);
}

// After the last line of a plane's piece of a column in a batch.
inline void finishBatchColumn(PlaneWalk& walk) {
    walk.row = walk.originRow;
    if (++walk.plane <= kPlaneLastIndex) return;
    walk.plane = 0;
    if (++walk.column < walk.batchEnd) return;
    writeColumnBatch(walk);
    if (walk.column < kLineBytes) {
        loadColumnBatch(walk);
        return;
    }
    walk.inBatch = false;
    walk.base = walk.planes;
    walk.offset = walk.row * kLineBytes + walk.column;
}

// Puts count bytes in ColumnByColumn order. In a batch a plane's piece of a
// column at a time: piece(to, n, i) fills the n bytes at `to` (the walk
// tells its plane, column and first line) with bytes i to i + n - 1 of the
// run. Direct, value(i, offset, plane) as for putPlaneRun.
template <typename Piece, typename Value, typename Skip = NoSkip>
inline void putColumnRun(PlaneWalk& walk, unsigned count, Piece&& piece, Value&& value, Skip&& skip = Skip{}) {
    unsigned i = 0;
    while (i < count && walk.inBatch) {
        const unsigned room = static_cast<unsigned>(walk.rowEnd - walk.row);
        const unsigned n = count - i < room ? count - i : room;
        piece(walk.base + walk.offset, n, i);
        walk.offset += static_cast<int>(n);
        walk.row += static_cast<int>(n);
        i += n;
        if (walk.row == walk.rowEnd) finishBatchColumn(walk);
    }
    if (i < count) {
        const unsigned first = i;
        putPlaneRun<PlaneOrder::ColumnByColumn>(
            walk, count - i, [&](unsigned j, int offset, int plane) { return value(first + j, offset, plane); },
            [&](unsigned j, unsigned n) { skip(first + j, n); });
    }
}
