/*
 * Checks the modes the machine is left in when the screen is set up, restored and cleared, and the
 * note a run prints when there is no display. The ScreenTest cases call the code in this process
 * and read the state of the machine in memory, which the fixture prepares afresh each time. The
 * last test runs tevo itself in a sandbox and counts the note in its output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "display/screen.h"
#include "driver/host_options.h"
#include "driver/option_pass.h"
#include "state/picture.h"
#include "machine/machine.h"
#include "support/e2e.h"

namespace {

class ScreenTest : public ::testing::Test {
protected:
    // The options are shared by the whole process, so they are reset here and again in TearDown;
    // otherwise textOff from one test would reach the next.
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
    // A reference, so the checks after restoreScreen see the new values.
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
    // The sum wraps at 256, so the planes hold every byte value and not one uniform pattern.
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

// Without a display, a run that shows pictures to a person on a terminal
// says once how to see them; a batch run, a pipe or the terminal view says
// nothing.
TEST(ScreenSetUp, SaysOnceThatThereIsNoDisplay) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", std::string(4, '\0'));
    box.writeFile("B.TG2", std::string(4, '\0'));
    const std::string note = "tevo: no display; add --view=terminal to see the pictures here";
    e2e::RunOptions onTerminal;
    onTerminal.terminal = true;
    onTerminal.closeInput = true;
    // Keeps a display of the host out of the run.
    onTerminal.env["DISPLAY"] = "";
    // With --png=out alone there is no note, and adding -K brings it back; two pictures still give
    // one. The last case differs in having no terminal. Each case needs at least two arguments,
    // because the failure message prints both.
    const struct {
        std::vector<std::string> args;
        bool terminal;
        int notes;
    } cases[] = {
        {{"-K", "A.TG2", "B.TG2"}, true, 1},
        {{"A.TG2", "B.TG2"}, true, 1},
        {{"-K", "--png=out", "A.TG2"}, true, 1},
        {{"--png=out", "A.TG2"}, true, 0},
        {{"-K", "--view=terminal:symbols", "A.TG2"}, true, 0},
        {{"-K", "--monitor=off", "A.TG2"}, true, 0},
        {{"-K", "A.TG2"}, false, 0},
    };
    for (const auto& c : cases) {
        e2e::RunOptions options = onTerminal;
        options.terminal = c.terminal;
        const e2e::RunResult r = box.tevo(c.args, options);
        // Both streams are joined, so the note counts wherever it is printed. The exit code is not
        // checked.
        const std::string shown = r.out + r.err;
        int notes = 0;
        for (std::size_t at = shown.find(note); at != std::string::npos; at = shown.find(note, at + 1)) ++notes;
        EXPECT_EQ(notes, c.notes) << c.args[0] << " " << c.args[1] << "\n" << shown;
    }
}
