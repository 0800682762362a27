#include "state/picture.h"

thread_local ImageState imageState;
thread_local PlaneCursor planeCursor;
thread_local std::int16_t askType = 0;
std::string palettePath;
bool paletteFileWritten = false;

void resetPictureState() {
    imageState = ImageState{};
    planeCursor = PlaneCursor{};
    askType = 0;
    palettePath.clear();
    paletteFileWritten = false;
}
