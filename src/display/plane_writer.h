// The plane writer: places the decoders' stream of plane bytes into the
// picture rectangle of imageState, one byte column at a time, top down.
//
// Positions are computed and compared in int (offset = row * 80 + column),
// so an off-screen position never wraps into the planes. What lies outside
// the four planes never changes:
//   - a store at an offset outside 0..31,999 is dropped;
//   - a read there gives 0, and so does a read of the plane before plane 0.
#pragma once

#include <cstdint>

#include "decode/source.h"
#include "machine/machine.h"

enum class PlaneOrder { PlaneByPlane, ColumnByColumn };

struct PlaneCursor {
    std::int16_t plane = 0;    // 0 blue, 1 red, 2 green, 3 intensity; 4: used up (PlaneByPlane)
    std::int32_t offset = 0;   // always row * 80 + column; wide, so it never wraps
};

extern PlaneCursor planeCursor;

inline constexpr int kLineBytes = 80;
inline constexpr int kPlaneLastIndex = kPlaneCount - 1;

void startPlaneCursor();
void putPlaneByte(std::uint8_t value, PlaneOrder order);
bool planeCursorDone(PlaneOrder order);
std::uint8_t readLeft(int n);          // n = 1 or 2
std::uint8_t readOtherPlane(int plane);

// The writer in registers, for the decoders' loops: taken from planeCursor
// and imageState with beginPlaneWalk, stored back with endPlaneWalk.
struct PlaneWalk {
    std::uint8_t* planes = nullptr;  // machinePlanes()
    std::uint8_t* base = nullptr;    // the current plane (unused once plane > 3)
    int plane = 0;
    int offset = 0;
    int row = 0;
    int column = 0;
    int originRow = 0;
    int rowEnd = 0;      // originRow + height
    int originColumn = 0;
    int columnEnd = 0;   // originColumn + widthBytes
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

inline void endPlaneWalk(PlaneWalk walk) {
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

// Puts count bytes, value(i, offset, plane) for the i-th of them, asked for
// just before it is put. The run is walked a column piece at a time; inside
// a piece each byte is one store behind one unsigned comparison and an
// addition of 80. Once plane 3 is full (PlaneByPlane) the rest is dropped.
template <PlaneOrder order, typename Value>
inline void putPlaneRun(PlaneWalk& walk, unsigned count, Value&& value) {
    unsigned i = 0;
    while (i < count) {
        if (order == PlaneOrder::PlaneByPlane && walk.plane > kPlaneLastIndex) return;
        // Bytes left in this column; with a height of 0 or below every byte
        // finishes its column.
        const int piece = walk.rowEnd - walk.row;
        const unsigned take = piece > 0 ? static_cast<unsigned>(piece) : 1u;
        const unsigned end = count - i > take ? i + take : count;
        std::uint8_t* const base = walk.base;
        const int plane = walk.plane;
        int offset = walk.offset;
        walk.row += static_cast<int>(end - i);
        for (; i < end; ++i) {
            const std::uint8_t v = value(i, offset, plane);
            if (static_cast<unsigned>(offset) < kPlaneBytes) base[offset] = v;
            offset += kLineBytes;
        }
        walk.offset = offset;
        if (walk.row >= walk.rowEnd) finishPlaneColumn<order>(walk);
    }
}

// Puts one byte; the caller has made sure the rectangle is not used up.
template <PlaneOrder order>
inline void putPlaneStep(PlaneWalk& walk, std::uint8_t v) {
    if (static_cast<unsigned>(walk.offset) < kPlaneBytes) walk.base[walk.offset] = v;
    walk.offset += kLineBytes;
    if (++walk.row >= walk.rowEnd) finishPlaneColumn<order>(walk);
}

template <PlaneOrder order>
inline void putPlaneFill(PlaneWalk& walk, unsigned count, std::uint8_t v) {
    putPlaneRun<order>(walk, count, [v](unsigned, int, int) { return v; });
}
