#include "display/plane_writer.h"

PlaneCursor planeCursor;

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
