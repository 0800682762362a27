#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "display/screen.h"
#include "driver/host_options.h"
#include "driver/options.h"
#include "state/picture.h"
#include "machine/machine.h"

namespace {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        useMemoryMachine();
        resetOptions();
        resetPictureState();
        hostOptions.monitorAllowed = false;
    }
    void TearDown() override { resetOptions(); }
};

}  // namespace

TEST_F(ScreenTest, SetUpAndRestoreWithTextOff) {
    options.textOff = true;
    setUpScreen();
    const MachineState& state = machineState();
    EXPECT_EQ(state.analogMode, 1);
    EXPECT_EQ(state.graphicsMode, 1);
    EXPECT_EQ(state.graphicsDisplayOn, 1);
    EXPECT_EQ(state.chargerMode, 0);
    EXPECT_EQ(state.textHidden, 1);
    restoreScreen();
    EXPECT_EQ(state.textHidden, 0);
    EXPECT_EQ(state.graphicsDisplayOn, 1);  // the last picture stays shown
}

TEST_F(ScreenTest, TextStaysShownWithoutTextOff) {
    setUpScreen();
    EXPECT_EQ(machineState().textHidden, 0);
}

TEST_F(ScreenTest, ClearZeroesEveryPlaneThroughTheChargerAndLeavesThePalette) {
    std::uint8_t* planes = machinePlanes();
    for (std::size_t i = 0; i < kPlaneCount * kPlaneBytes; ++i) planes[i] = static_cast<std::uint8_t>(0x5A + i);
    std::uint8_t palette[kPaletteRegistersBytes];
    for (std::size_t i = 0; i < sizeof palette; ++i) palette[i] = static_cast<std::uint8_t>(i & 15);
    std::memcpy(machinePaletteRegisters(), palette, sizeof palette);
    machineState().chargerTiles[2] = 0xFF;  // whatever a program left there

    clearGraphics();
    EXPECT_TRUE(std::all_of(planes, planes + kPlaneCount * kPlaneBytes, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::memcmp(machinePaletteRegisters(), palette, sizeof palette), 0);
    EXPECT_EQ(machineState().chargerMode, 0);  // later stores reach one plane again
}
