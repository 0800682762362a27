// The plane writer: places the decoders' stream of plane bytes into the
// picture rectangle of imageState, one byte column at a time, top down.
#pragma once

#include <cstdint>

enum class PlaneOrder { PlaneByPlane, ColumnByColumn };

struct PlaneCursor {
    std::int16_t plane = 0;     // 0 blue, 1 red, 2 green, 3 intensity; 4: used up (PlaneByPlane)
    std::uint16_t offset = 0;   // always row * 80 + column
};

extern PlaneCursor planeCursor;

void startPlaneCursor();
void putPlaneByte(std::uint8_t value, PlaneOrder order);
bool planeCursorDone(PlaneOrder order);
std::uint8_t readLeft(int n);          // n = 1 or 2
std::uint8_t readOtherPlane(int plane);
