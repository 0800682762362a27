// Tones through the real tevo: the palette registers in the machine file
// after -V and after the fade of -K, and the .RGB files beside them, which
// keep the pictures' own colours whatever the tone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/tg2.h"
#include "support/builders.h"
#include "support/e2e.h"

namespace {

// Colour i of the PD picture is (15, i, 15 - i).
PaletteEntry pdColour(int i) { return {15, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(15 - i)}; }

// A -PD1- picture 8 x 3 at the origin whose body puts three bytes 00h.
std::string pdPicture() {
    testkit::PdHeader header{"-PD1-", 1, 3, 0, 0};
    for (int i = 0; i < 16; ++i) header.palette[static_cast<std::size_t>(i)] = pdColour(i);
    header.unusedSet = true;
    return testkit::pdHeader(header) + "\x03";
}

std::string paletteBytes(bool tg2, int tonePercent) {
    std::string bytes;
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry c = tg2 ? Tg2Palette[i] : pdColour(i);
        for (int component : {c.red, c.green, c.blue})
            bytes.push_back(static_cast<char>(component * tonePercent / 100));
    }
    return bytes;
}

TEST(ToneThroughTevo, RegistersAfterToneAndFadeAndPaletteFiles) {
    const struct {
        std::vector<std::string> options;
        bool tg2;
        int lastTone;  // of the last palette loaded
    } cases[] = {
        {{"-R"}, false, 100},         {{"-V50", "-R"}, false, 50}, {{"-R"}, true, 100},
        {{"-R", "-V50"}, true, 50},   {{"-V40", "-K"}, false, 40},  // final tone 40: no fade
        {{"-K0"}, false, 5},                                        // 100, 95, ..., 5
        {{"-V0", "-K100"}, true, 95},                               // 0, 5, ..., 95
        {{"-K50"}, false, 55},        {{"-K97"}, true, 100},       {{"-K94"}, false, 95},
    };
    for (const auto& c : cases) {
        e2e::Sandbox box;
        SCOPED_TRACE(::testing::Message()
                     << c.options[0] << (c.options.size() > 1 ? " " + c.options[1] : "") << (c.tg2 ? " TG2" : " ASK"));
        const std::string name = c.tg2 ? "CG01.TG2" : "PIC.ASK";
        box.writeFile(name, c.tg2 ? std::string("\xFF\x03", 2) : pdPicture());
        std::vector<std::string> args = {"--monitor=off"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(name);
        const e2e::RunResult run = box.tevo(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(box.paletteRegisters(), paletteBytes(c.tg2, c.lastTone));
        const std::string rgb = c.tg2 ? "CG01.RGB" : "PIC.RGB";
        if (c.options[0] == "-R" || (c.options.size() > 1 && c.options[1] == "-R")) {
            EXPECT_EQ(box.readFile(rgb), paletteBytes(c.tg2, 100));
        } else {
            EXPECT_FALSE(box.exists(rgb));
        }
    }
}

}  // namespace
