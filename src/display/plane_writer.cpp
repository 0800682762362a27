// First cut: replaced by the real implementation.
#include "display/plane_writer.h"
PlaneCursor planeCursor;
void startPlaneCursor() {}
void putPlaneByte(std::uint8_t, PlaneOrder) {}
bool planeCursorDone(PlaneOrder) { return true; }
std::uint8_t readLeft(int) { return 0; }
std::uint8_t readOtherPlane(int) { return 0; }
