#include "display/plane_writer.h"

PlaneCursor planeCursor;

void startPlaneCursor() {
    planeCursor.plane = 0;
    imageState.column = imageState.originColumn;
    imageState.row = imageState.originRow;
    planeCursor.offset = imageState.row * kLineBytes + imageState.column;
}

PlaneWalk beginPlaneWalk() {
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

void endPlaneWalk(const PlaneWalk& walk) {
    planeCursor.plane = static_cast<std::int16_t>(walk.plane);
    planeCursor.offset = walk.offset;
    imageState.row = walk.row;
    imageState.column = walk.column;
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
