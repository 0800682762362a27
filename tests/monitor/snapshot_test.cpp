// tevo-monitor --snapshot: the screen as shown, without a display.
#include "machine/machine.h"
#include "machine/text_screen.h"
#include "monitor_support.h"

#include <gtest/gtest.h>

namespace {

using monitor_test::Image;

// Palette register i: red i, green 15 - i, blue (i * 7) % 16, all different.
std::uint32_t registerColour(int i) {
    return static_cast<std::uint32_t>(i * 17) << 16 | static_cast<std::uint32_t>((15 - i) * 17) << 8 |
           static_cast<std::uint32_t>((i * 7) % 16 * 17);
}

// A machine whose first byte column shows colours 1, 2, 4, 8, 15, 0, 0, 0
// (one plane each, then all four) and whose last pixel shows colour 8.
void drawFixture() {
    useMemoryMachine();
    std::uint8_t* planes = machinePlanes();
    for (int p = 0; p < kPlaneCount; ++p) planes[p * kPlaneBytes] = static_cast<std::uint8_t>(0x80 >> p | 0x08);
    planes[3 * kPlaneBytes + kPlaneBytes - 1] = 0x01;
    for (int i = 0; i < 16; ++i) {
        std::uint32_t c = registerColour(i);
        machinePaletteRegisters()[3 * i] = static_cast<std::uint8_t>((c >> 16) / 17);
        machinePaletteRegisters()[3 * i + 1] = static_cast<std::uint8_t>((c >> 8 & 0xFF) / 17);
        machinePaletteRegisters()[3 * i + 2] = static_cast<std::uint8_t>((c & 0xFF) / 17);
    }
}

std::uint32_t expectedGraphics(int x, int y) {
    constexpr int kFirstColumn[8] = {1, 2, 4, 8, 15, 0, 0, 0};
    if (y == 0 && x < 8) return registerColour(kFirstColumn[x]);
    if (x == 639 && y == 399) return registerColour(8);
    return registerColour(0);
}

// The snapshot of the sandbox's machine file as it stands.
Image snapshotOfMachineFile(const e2e::Sandbox& box, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"--snapshot=" + box.path("screen.png")};
    args.insert(args.end(), options.begin(), options.end());
    e2e::RunResult r = box.run("tevo-monitor", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Image image;
    EXPECT_TRUE(monitor_test::readPng(box.path("screen.png"), image));
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 400);
    return image;
}

// The snapshot of the in-memory machine built by the test.
Image snapshot(const e2e::Sandbox& box, const std::vector<std::string>& options = {}) {
    box.writeFile("machine.vm", monitor_test::memoryMachineBytes());
    return snapshotOfMachineFile(box, options);
}

// The pixels that differ from the graphics alone, as "x,y" keys.
std::map<std::pair<int, int>, std::uint32_t> textPixels(const Image& image) {
    std::map<std::pair<int, int>, std::uint32_t> changed;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y) != expectedGraphics(x, y)) changed[{x, y}] = image.at(x, y);
        }
    }
    return changed;
}

TEST(Snapshot, ShowsThePlanesThroughThePaletteRegisters) {
    e2e::Sandbox box;
    drawFixture();
    machineState().textHidden = 1;
    textScreenWrite("hidden text");
    Image image = snapshot(box);
    ASSERT_EQ(image.pixels.size(), 640u * 400u);
    EXPECT_TRUE(textPixels(image).empty());
    EXPECT_FALSE(box.exists("screen.png.part"));
}

TEST(Snapshot, DrawsTheTextScreenOverTheGraphics) {
    e2e::Sandbox box;
    drawFixture();
    // Row 2, column 0: a red "A"; column 1: a reversed white blank.
    textScreenWrite("\n\n\x1b[31mA\x1b[0m\x1b[7m \x1b[m");
    Image image = snapshot(box);
    ASSERT_EQ(image.pixels.size(), 640u * 400u);
    // Unifont's "A", rows top down.
    constexpr std::uint8_t kGlyphA[16] = {0, 0, 0, 0, 0x18, 0x24, 0x24, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x42, 0, 0};
    std::map<std::pair<int, int>, std::uint32_t> expected;
    for (int row = 0; row < 16; ++row) {
        for (int x = 0; x < 8; ++x) {
            if (kGlyphA[row] & (0x80 >> x)) expected[{x, 32 + row}] = 0xFF0000;
            expected[{8 + x, 32 + row}] = 0xFFFFFF;
        }
    }
    EXPECT_EQ(textPixels(image), expected);
    // Hidden in the monitor only: the machine's text screen is left as it is.
    EXPECT_TRUE(textPixels(snapshot(box, {"--text=off"})).empty());
    EXPECT_EQ(textPixels(snapshot(box, {"--text=on"})), expected);
}

TEST(Snapshot, DrawsFullWidthCharactersOverTwoCells) {
    e2e::Sandbox box;
    useMemoryMachine();
    textScreenWrite("\x8a\xbf");  // a kanji
    Image image = snapshot(box);
    ASSERT_EQ(image.pixels.size(), 640u * 400u);
    int lit[3] = {};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) lit[x / 8] += image.at(x, y) == 0xFFFFFF;
    }
    EXPECT_GT(lit[0], 10);
    EXPECT_GT(lit[1], 10);
    EXPECT_EQ(lit[2], 0);
}

TEST(Snapshot, CreatesAMissingMachineAndRefusesBadArguments) {
    e2e::Sandbox box;
    e2e::RunResult r = box.run("tevo-monitor", {"--snapshot=" + box.path("black.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(box.machine().size(), kMachineFileBytes);
    Image image;
    ASSERT_TRUE(monitor_test::readPng(box.path("black.png"), image));
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0u), 640 * 400);

    for (const char* bad : {"--scale=0", "--scale=9", "--scale=2x", "--aspect=16:9", "--text=", "--text=yes",
                            "--frobnicate", "--snapshot="}) {
        SCOPED_TRACE(bad);
        r = box.run("tevo-monitor", {bad});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("tevo-monitor:"), std::string::npos);
    }
    r = box.run("tevo-monitor", {"--snapshot=" + box.path("no/such/dir/x.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(box.exists("no"));

    r = box.run("tevo-monitor", {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Ctrl+F12"), std::string::npos);
    EXPECT_NE(r.out.find("--snapshot"), std::string::npos);
}

TEST(Snapshot, RefusesAMachineFileOfTheWrongSize) {
    e2e::Sandbox box;
    box.writeFile("machine.vm", std::string(1000, 'x'));
    e2e::RunResult r = box.run("tevo-monitor", {"--snapshot=" + box.path("x.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(box.exists("x.png"));
    EXPECT_EQ(box.machine(), std::string(1000, 'x'));
}

}  // namespace

namespace {

// After a run: the picture at the tone it was shown at, the text tevo wrote
// over it, the text screen back on after -T.
TEST(Snapshot, ShowsWhatARunLeftAtItsTone) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", monitor_test::kPictureA);  // plane 0 bytes F0h: colours 1,1,1,1,0,0,0,0
    e2e::RunResult run = box.tevo({"-V50", "-T", "-I", "A.TG2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Image image = snapshotOfMachineFile(box);
    ASSERT_EQ(image.pixels.size(), 640u * 400u);
    // TG2 colour 1 is 15, 13, 11; at tone 50: 7, 6, 5.
    const std::uint32_t colour1 = 7 * 17 << 16 | 6 * 17 << 8 | 5 * 17;
    for (int y : {200, 399}) {
        for (int x : {0, 3, 4, 7, 316, 319, 320, 639}) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(image.at(x, y), x < 320 && x % 8 < 4 ? colour1 : 0u);
        }
    }
    int textPixels = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 640; ++x) textPixels += image.at(x, y) == 0xFFFFFF;
    }
    EXPECT_GT(textPixels, 100) << "the -I lines are not on the text screen";
}

}  // namespace
