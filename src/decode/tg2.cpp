// .TG2: 320 x 400 in the top-left corner of the screen, a fixed palette, and
// a body of plane bytes in PlaneByPlane order, coded as
//   01h..FEh      the byte itself
//   00h n, FFh n  n bytes 00h or FFh (n = 0: nothing)
// No signature: every file is taken as a picture.
#include "decode/tg2.h"

#include "decode/loader_steps.h"
#include "display/plane_writer.h"
#include "messages.h"

const PaletteEntry Tg2Palette[16] = {
    {0, 0, 0},   {15, 13, 11}, {15, 11, 9}, {10, 6, 5},  {14, 10, 6}, {8, 7, 13},  {13, 15, 9}, {8, 7, 8},
    {11, 0, 5},  {6, 3, 14},   {15, 5, 5},  {15, 8, 12}, {4, 14, 8},  {6, 12, 14}, {15, 15, 0}, {15, 15, 15},
};

namespace {

constexpr std::int16_t kTg2WidthBytes = 40;
constexpr std::int16_t kTg2Height = 400;

}  // namespace

int loadTg2(DosFile* stream, std::int32_t length) {
    if (loadSource(stream, length) != 0) return -1;
    imageState.widthBytes = kTg2WidthBytes;
    imageState.height = kTg2Height;
    imageState.originColumn = 0;
    imageState.originRow = 0;
    for (int i = 0; i < 16; ++i) imageState.palette[i] = Tg2Palette[i];
    startPicture(kTypeTg2);
    decodeTg2Body();
    releaseSource();
    return 0;
}

void decodeTg2Body() {
    constexpr auto order = PlaneOrder::PlaneByPlane;
    SourceWalk source = beginSourceWalk();
    PlaneWalk planes = beginPlaneWalk();
    while (source.remaining > 0 && !planeWalkDone(planes, order)) {
        const std::uint8_t b = fetchFrom(source);
        if (b == 0x00 || b == 0xFF) {
            putPlaneFill<order>(planes, fetchFrom(source), b);
        } else {
            putPlaneStep<order>(planes, b);
        }
    }
    endPlaneWalk(planes);
    endSourceWalk(source);
}
