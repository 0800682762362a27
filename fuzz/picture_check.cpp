/*
 * Brackets one picture decode with a snapshot before it and checks after it. beginPictureRun fills
 * the machine from a seed and copies it, loadPictureSource loads the bytes, and the run ends in
 * endPictureRun for a drawn picture or endRefusedRun for a refused one. A drawn picture is
 * compared with the model planes, a refused one with the snapshot.
 */
#include "picture_check.h"

#include <vector>

#include "decode/source.h"
#include "machine/machine.h"

namespace {

// One buffer shared by all runs, to which PictureRun keeps a pointer: beginning a new run
// overwrites the model of the previous one.
std::vector<std::uint8_t> modelPlanes(kPlaneCount* kPlaneBytes);

void checkMachineState(const PictureRun& run) {
    // The palette writes leave the register index behind; that is all the
    // state a picture may change.
    MachineState after = machineState();
    // Taking over the old index leaves it out of the comparison below.
    after.paletteIndex = run.stateBefore.paletteIndex;
    FUZZ_CHECK(std::memcmp(&after, &run.stateBefore, sizeof after) == 0, "MachineState changed");
    FUZZ_CHECK(std::memcmp(machineBytes() + kMachineStateOffset + sizeof(MachineState),
                           run.before.bytes.data() + kMachineStateOffset + sizeof(MachineState),
                           kTextScreenOffset - kMachineStateOffset - sizeof(MachineState)) == 0,
               "bytes behind MachineState changed");
}

void checkReleased() { FUZZ_CHECK(sourceBlock() == nullptr, "source block still held after the loader"); }

}  // namespace

PictureRun beginPictureRun(const std::uint8_t* data, std::size_t size) {
    startFuzzProcess();
    resetRecords();
    // The seed depends only on the length and the first 64 bytes, so the same input meets the same
    // machine contents again. Bytes 1, 2 give 2, then 63, then 1955.
    std::uint32_t seed = static_cast<std::uint32_t>(size);
    for (std::size_t i = 0; i < size && i < 64; ++i) seed = seed * 31 + data[i];
    fillMachine(seed);
    // Both copies must follow fillMachine, so that model and machine start out equal.
    std::memcpy(modelPlanes.data(), machinePlanes(), modelPlanes.size());
    return {data, static_cast<std::int32_t>(size), copyMachine(), machineState(), modelPlanes.data()};
}

// On false the run has already been ended by endRefusedRun, and the caller has nothing left to
// check.
bool loadPictureSource(PictureRun& run) {
    if (loadSourceBytes(run.data, run.length) != 0) {
        endRefusedRun(run);
        return false;
    }
    const std::uint8_t* block = sourceBlock();
    FUZZ_CHECK(block != nullptr, "no source block after a load");
    FUZZ_CHECK(sourceLength() == static_cast<std::size_t>(run.length), "source length differs");
    FUZZ_CHECK(imageState.remaining == run.length, "remaining is not the length");
    FUZZ_CHECK(imageState.readPosition == 0, "read position not at the start");
    FUZZ_CHECK(run.length == 0 || std::memcmp(block, run.data, static_cast<std::size_t>(run.length)) == 0,
               "source block does not hold the data");
    return true;
}

void endPictureRun(PictureRun& run, std::int32_t modelRemaining, const std::uint8_t* expectedRegisters) {
    checkReleased();
    FUZZ_CHECK(imageState.remaining == modelRemaining, "remaining differs from the model (bytes consumed)");
    for (int p = 0; p < kPlaneCount; ++p) {
        FUZZ_CHECK(std::memcmp(machinePlanes() + static_cast<std::size_t>(p) * kPlaneBytes,
                               run.modelPlanes + static_cast<std::size_t>(p) * kPlaneBytes, kPlaneBytes) == 0,
                   "planes differ from the model");
    }
    FUZZ_CHECK(paletteRegistersEqual(expectedRegisters), "palette registers not the picture's palette");
    checkMachineState(run);
}

void endRefusedRun(PictureRun& run) {
    checkReleased();
    // Covers everything in front of MachineState; checkMachineState takes the rest up to the text
    // screen.
    FUZZ_CHECK(std::memcmp(machineBytes(), run.before.bytes.data(), kMachineStateOffset) == 0,
               "planes or palette registers changed by a refused picture");
    checkMachineState(run);
}
