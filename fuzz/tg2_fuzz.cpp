// The TG2 loader's steps on arbitrary bytes: the fixed rectangle and
// palette, the body against the reference model (byte columns 40..79 and
// everything behind plane 3 never change).
#include <cstdint>
#include <cstring>

#include "decode/source.h"
#include "decode/tg2.h"
#include "display/palette.h"
#include "video/plane_writer.h"
#include "picture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    PictureRun run = beginPictureRun(data, size);
    if (!loadPictureSource(run)) return 0;

    imageState.widthBytes = 40;
    imageState.height = 400;
    imageState.originColumn = 0;
    imageState.originRow = 0;
    startPlaneCursor();
    std::memcpy(imageState.palette, Tg2Palette, sizeof imageState.palette);
    showPalette(imageState.palette);
    decodeTg2Body();
    FUZZ_CHECK(imageState.remaining >= std::min(run.length, -1), "a token read more than it needs");
    releaseSource();

    testkit::ModelPicture model{data, run.length, 0, 40, 400, 0, 0, run.modelPlanes};
    std::int32_t modelRemaining = testkit::modelTg2Body(model);
    std::uint8_t registers[48];
    std::memcpy(registers, Tg2Palette, sizeof registers);
    endPictureRun(run, modelRemaining, registers);
    return 0;
}
