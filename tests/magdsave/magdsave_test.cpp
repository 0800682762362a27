// magdsave end to end: a rectangle of the machine's screen into a .MAG file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mag_decoder.h"
#include "magdsave/picture_builder.h"
#include "support/e2e.h"

namespace {

using magtest::Screen;

// The registers as last loaded (a dimmed palette) and the companion's colours.
std::string registerBytes() {
    std::string bytes;
    // Colour n has the levels n, 15 - n, 15 - n, so colour 3 is 3, 12, 12. All stay within 0 to 15
    // and differ from the companion's colours, which lets a test tell which source was used.
    for (int k = 0; k < 48; ++k) bytes.push_back(static_cast<char>(k % 3 == 0 ? k / 3 : 15 - k / 3));
    return bytes;
}
std::string companionBytes() {
    std::string bytes;
    // Colour 1 comes from k = 3, 4, 5 and has the levels 5, 12, 3.
    for (int k = 0; k < 48; ++k) bytes.push_back(static_cast<char>((k * 7) % 16));
    return bytes;
}

// A machine showing the screen with the registers above.
void showOnMachine(const e2e::Sandbox& box, const Screen& screen) {
    // This run creates the machine file, which is then patched, so the bytes behind the screen and
    // palette stay as tevo wrote them.
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);
    std::string machine = box.machine();
    // The four planes take 4 * 80 * 400 = 128000 bytes, and the 48 palette levels follow them
    // directly.
    ASSERT_GE(machine.size(), 128048u);
    // The replacement has to be exactly 128000 bytes long, or the palette and everything after it
    // would move.
    machine.replace(0, 128000, std::string(screen.planes.begin(), screen.planes.end()));
    machine.replace(128000, 48, registerBytes());
    box.writeFile("machine.vm", machine);
}

void expectSaved(const e2e::Sandbox& box, const std::string& name, const Screen& screen, int left, int top, int right,
                 int bottom, const std::string& palette) {
    std::string bytes = box.readFile(name);
    testkit::MagPicture picture;
    std::string error;
    ASSERT_EQ(testkit::decodeMag(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), picture, error), 0)
        << error;
    // The space evens out the layout: 32 bytes of lead, 5 of comment and the 1Ah put the header at
    // byte 38.
    EXPECT_EQ(picture.comment, "tevo ");
    EXPECT_EQ(picture.userField, std::string(20, ' '));
    ASSERT_EQ(picture.left, left);
    ASSERT_EQ(picture.top, top);
    ASSERT_EQ(picture.right, right);
    ASSERT_EQ(picture.bottom, bottom);
    EXPECT_EQ(magtest::differenceFromScreen(picture, screen), "");
    // The palette string holds three levels for each colour, so colour k starts at 3 * k.
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(picture.level(k, c), palette[static_cast<std::size_t>(3 * k + c)]);
}

TEST(Magdsave, SavesTheRectangleWidenedToTheGrid) {
    e2e::Sandbox box;
    Screen screen = magtest::texturedScreen(11);
    showOnMachine(box, screen);
    struct Case {
        std::string rectangle;
        int left, top, right, bottom;
    };
    // The right edge 100 lies in the group 96 to 103 and becomes 103. The negative edges also
    // check that a minus sign is read as part of a number.
    const Case cases[] = {
        {"3,5,100,77", 0, 5, 103, 77},            // odd edges
        {"0,0,639,399", 0, 0, 639, 399},          // the whole screen
        {"633,390,700,420", 632, 390, 639, 399},  // over the bottom right edge
        {"-10,-10,5,5", 0, 0, 7, 5},              // over the top left edge
        {"9,399,9,399", 8, 399, 15, 399},         // one pixel
    };
    // Every case writes the same OUT.MAG, so from the second one on an existing file is replaced.
    // No OUT.RGB is present, so the colours come from the machine's registers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rectangle);
        e2e::RunResult r = box.run("magdsave", {"-s" + c.rectangle, "OUT.MAG"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        expectSaved(box, "OUT.MAG", screen, c.left, c.top, c.right, c.bottom, registerBytes());
    }
}

TEST(Magdsave, TakesANameThatLooksLikeAnOption) {
    e2e::Sandbox box;
    Screen screen = magtest::texturedScreen(13);
    showOnMachine(box, screen);
    // A name with a leading dash is taken when it stands last. In the refusals below, -x with
    // another argument after it is turned down instead.
    e2e::RunResult r = box.run("magdsave", {"-s0,0,7,7", "-X.MAG"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectSaved(box, "-X.MAG", screen, 0, 0, 7, 7, registerBytes());
}

TEST(Magdsave, TakesTheColoursOfThePaletteCompanion) {
    e2e::Sandbox box;
    Screen screen = magtest::texturedScreen(12);
    showOnMachine(box, screen);
    // The companion's name is the MAG file's name with the extension .RGB. Its colours must win
    // over the registers, which hold other levels.
    box.writeFile("cg01.rgb", companionBytes());  // found whatever its case
    ASSERT_EQ(box.run("magdsave", {"-s0,0,319,399", "CG01.MAG"}).exitCode, 0);
    expectSaved(box, "CG01.MAG", screen, 0, 0, 319, 399, companionBytes());
    EXPECT_EQ(box.readFile("cg01.rgb"), companionBytes());  // left for tevo to remove
}

TEST(Magdsave, RefusesWhatItCannotSave) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is searched for as a part of the error output. The rectangle 0,0,-1,-1 is what
    // tevo passes for a picture of no size.
    const Case cases[] = {
        {{}, "expected -sX1,Y1,X2,Y2 and a file name"},
        {{"-s1,2,3,4"}, "expected -sX1,Y1,X2,Y2 and a file name"},
        {{"OUT.MAG"}, "expected -sX1,Y1,X2,Y2 and a file name"},
        {{"-s1,2,3", "OUT.MAG"}, "bad rectangle \"1,2,3\""},
        {{"-s1,2,3,4,5", "OUT.MAG"}, "bad rectangle"},
        {{"-sa,b,c,d", "OUT.MAG"}, "bad rectangle"},
        {{"-s1,,3,4", "OUT.MAG"}, "bad rectangle"},
        {{"-s1,2,3,4", "OUT.MAG", "MORE.MAG"}, "unexpected argument \"MORE.MAG\""},
        {{"-s1,2,3,4", "-x", "OUT.MAG"}, "unexpected argument \"-x\""},
        {{"-s0,0,-1,-1", "OUT.MAG"}, "has no pixel on the 640 x 400 screen"},
        {{"-s640,0,700,10", "OUT.MAG"}, "has no pixel on the 640 x 400 screen"},
        {{"-s0,400,10,500", "OUT.MAG"}, "has no pixel on the 640 x 400 screen"},
        {{"-s20,0,10,10", "OUT.MAG"}, "has no pixel on the 640 x 400 screen"},
    };
    e2e::Sandbox box;
    // The machine has to exist, or the cases with good arguments would be refused for lack of one.
    // Its pixels do not matter.
    showOnMachine(box, Screen{});
    // The older picture must survive each refusal, so everything has to be checked before the
    // output file is opened for writing.
    box.writeFile("OUT.MAG", "an older picture");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        e2e::RunResult r = box.run("magdsave", c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("magdsave: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(box.readFile("OUT.MAG"), "an older picture");
    }
    // A companion that is no palette file.
    for (const std::string& bad : {std::string(47, '\1'), std::string(47, '\1') + '\x10'}) {
        box.writeFile("OUT.RGB", bad);
        e2e::RunResult r = box.run("magdsave", {"-s0,0,7,7", "OUT.MAG"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("OUT.RGB is not a palette file"), std::string::npos) << r.err;
        EXPECT_EQ(box.readFile("OUT.MAG"), "an older picture");
    }
}

TEST(Magdsave, NeedsAnExistingMachine) {
    e2e::Sandbox box;
    e2e::RunOptions run;
    run.env["TEVO_MACHINE"] = box.path("none.vm");
    e2e::RunResult r = box.run("magdsave", {"-s0,0,7,7", "OUT.MAG"}, run);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("magdsave: no machine to save from"), std::string::npos) << r.err;
    // The saver only reads a machine; it must not create one at the path it was given.
    EXPECT_FALSE(box.exists("none.vm"));
    EXPECT_FALSE(box.exists("OUT.MAG"));
}

TEST(Magdsave, ExplainsItself) {
    e2e::Sandbox box;
    e2e::RunResult r = box.run("magdsave", {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // Searching backwards from position 0 can match only at the very start, so the usage line has
    // to come first.
    EXPECT_EQ(r.out.rfind("Usage: magdsave -sX1,Y1,X2,Y2 NAME.MAG\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("NAME.RGB"), std::string::npos);
}

}  // namespace
