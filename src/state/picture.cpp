/*
 * Defines the records of the picture in work: three per thread, the palette path and its flag
 * process-wide.
 */
#include "state/picture.h"

thread_local ImageState imageState;
thread_local PlaneCursor planeCursor;
thread_local PictureType askType = PictureType::Nk;
std::string palettePath;
bool paletteFileWritten = false;

void resetPictureState() {
    imageState = ImageState{};
    planeCursor = PlaneCursor{};
    askType = PictureType::Nk;
    palettePath.clear();
    paletteFileWritten = false;
}
