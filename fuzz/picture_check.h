// The checks every picture target makes around one load: the machine
// outside the planes, the palette registers, the source block and cursor,
// and the planes against the reference model.
#pragma once

#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "machine/machine.h"
#include "support/reference_model.h"

struct PictureRun {
    const std::uint8_t* data;
    std::int32_t length;
    const MachineCopy& before;
    MachineState stateBefore;
    std::uint8_t* modelPlanes;  // 4 x 32,000, starts as the planes before
};

PictureRun beginPictureRun(const std::uint8_t* data, std::size_t size);
// Loads the bytes into the source block and checks the block and cursor.
// False when the load was refused (and then checks that nothing changed).
bool loadPictureSource(PictureRun& run);
// After the body: the block released, remaining as the model left it, the
// planes as the model drew them, the machine state and the palette
// registers as expected (expectedRegisters: 48 bytes).
void endPictureRun(PictureRun& run, std::int32_t modelRemaining, const std::uint8_t* expectedRegisters);
// A refused picture: nothing changed at all.
void endRefusedRun(PictureRun& run);
