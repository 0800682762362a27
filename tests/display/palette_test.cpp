/*
 * Checks how a palette is scaled by a tone in percent, shown, and faded from one tone to another.
 * Scaling is tried first on its own, then through showPalette into the machine's palette
 * registers, and last as whole fades counted in retraces. The registers hold three bytes an entry,
 * red first, and the picture's own palette must stay unscaled throughout.
 */
#include "decode/decode_fixture.h"

#include "display/palette.h"

namespace decodetest {
namespace {

class PaletteTone : public DecodeTest {};

TEST_F(PaletteTone, ToneRuleOverEveryComponentAndTone) {
    PaletteEntry palette[16];
    for (std::uint8_t i = 0; i < 16; ++i) palette[i] = {i, i, i};
    for (int tone = 0; tone <= 100; ++tone) {
        const Palette scaled = scalePalette(palette, tone);
        for (int c = 0; c < 16; ++c) {
            ASSERT_EQ(scaled.entries[c].red, c * tone / 100) << c << " at " << tone;
            ASSERT_EQ(scaled.entries[c].blue, scaled.entries[c].red);
        }
    }
    const struct {
        int tone, shown;
    } full[] = {{100, 15}, {95, 14}, {90, 13}, {75, 11}, {50, 7}, {25, 3}, {10, 1}, {7, 1}, {6, 0}, {0, 0}};
    // Integer division rounds down: 15 * 7 / 100 is 1.05 and still shows 1, while 15 * 6 / 100 is
    // 0.9 and shows 0.
    for (const auto& f : full) EXPECT_EQ(scalePalette(palette, f.tone).entries[15].green, f.shown) << f.tone;
}

TEST_F(PaletteTone, ShowPaletteUsesToneAndKeepsPaletteUnscaled) {
    options.tonePercent = 50;
    imageState.palette[3] = {15, 8, 1};
    showPalette(imageState.palette);
    const std::uint8_t* registers = machinePaletteRegisters();
    // Entry 3 starts at byte 3 * 3 = 9. At 50 percent 15, 8 and 1 become 7, 4 and 0.
    EXPECT_EQ(registers[9], 7);
    EXPECT_EQ(registers[10], 4);
    EXPECT_EQ(registers[11], 0);
    EXPECT_EQ(imageState.palette[3].red, 15);
}

// The fade loads the tones t, t -/+ 5, ... strictly beyond the final tone,
// each after a retrace; the last palette left is the last of them.
TEST_F(PaletteTone, FadeSeries) {
    const struct {
        int from, to, loads, lastTone;
    } fades[] = {
        {100, 0, 20, 5},  {0, 100, 20, 95},  {100, 50, 10, 55}, {100, 97, 1, 100},
        {100, 94, 2, 95}, {40, 100, 12, 95}, {100, 100, 0, -1},
    };
    // From 100 to 97 only 100 is loaded, as 95 would pass the end; from 40 to 100 the loads are
    // 40, 45, ... 95, which makes 12.
    for (const auto& f : fades) {
        SCOPED_TRACE(::testing::Message() << f.from << " -> " << f.to);
        useMemoryMachine();
        for (std::uint8_t i = 0; i < 16; ++i) imageState.palette[i] = {15, i, 1};
        options.tonePercent = static_cast<std::int16_t>(f.from);
        options.finalTonePercent = static_cast<std::int16_t>(f.to);
        // A mark no scaled colour can equal, since those end at 15; it shows when a fade loads
        // nothing.
        std::fill(machinePaletteRegisters(), machinePaletteRegisters() + 48, 0xEE);
        const std::uint64_t retracesBefore = machineState().retraceCount;
        fadePalette();
        EXPECT_EQ(machineState().retraceCount - retracesBefore, static_cast<std::uint64_t>(f.loads));
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t* entry = machinePaletteRegisters() + 3 * i;
            if (f.lastTone < 0) {
                EXPECT_EQ(entry[0], 0xEE);
            } else {
                EXPECT_EQ(entry[0], 15 * f.lastTone / 100);
                EXPECT_EQ(entry[1], i * f.lastTone / 100);
                EXPECT_EQ(entry[2], 1 * f.lastTone / 100);
            }
        }
        EXPECT_EQ(imageState.palette[15].red, 15);
    }
}

}  // namespace
}  // namespace decodetest
