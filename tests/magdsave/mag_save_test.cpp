// -M and -E end to end: the saver runs once per drawn picture with the
// picture's rectangle and MAG name, and its palette companion is gone
// afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "decode/source.h"
#include "decode/tg2.h"
#include "driver/driver.h"
#include "driver/option_pass.h"
#include "output/mag_save.h"
#include "output/palette_file.h"
#include "support/mag_decoder.h"
#include "magdsave/picture_builder.h"
#include "support/e2e.h"
#include "support/builders.h"

namespace {

using magtest::Screen;

// Sixteen entries that are all different, with levels from 0 to 15, so a colour stored under the
// wrong number shows up in expectMagShows.
constexpr PaletteEntry kPdPalette[16] = {
    {0, 0, 0},    {1, 2, 3},    {15, 0, 0}, {0, 15, 0}, {0, 0, 15}, {4, 5, 6},  {7, 8, 9},  {10, 11, 12},
    {13, 14, 15}, {15, 14, 13}, {3, 3, 3},  {9, 1, 5},  {2, 12, 7}, {6, 6, 14}, {11, 4, 0}, {15, 15, 15},
};

// A saver on PATH that writes what it was given, one run a line:
// its arguments, the .RGB files present and TEVO_MACHINE.
void installFakeSaver(const e2e::Sandbox& box, const std::string& name = "fakesaver") {
    box.makeDirectory("bin");
    // Each argument is printed behind its own bar, so a name holding a space still reads as one
    // argument. When no .RGB file exists the pattern stays as the literal *.RGB, and the -e test
    // drops it. The braces send the whole record to the log through one append, which keeps the
    // runs of a test in order.
    box.writeFile("bin/" + name,
                  "#!/bin/sh\n"
                  "{ printf 'run'; for a in \"$@\"; do printf '|%s' \"$a\"; done\n"
                  "  for f in *.RGB; do [ -e \"$f\" ] && printf ' rgb=%s' \"$f\"; done\n"
                  "  printf ' machine=%s\\n' \"$TEVO_MACHINE\"; } >> \"$SAVER_LOG\"\n");
    // The file is started as a program of its own, so it needs its execute bits.
    chmod(box.path("bin/" + name).c_str(), 0755);
}

// PATH is replaced rather than extended, with the sandbox's bin first, so that the fake is found
// before a program of the same name in the system directories. SAVER_LOG is read by the fake
// saver's script.
e2e::RunOptions withFakeSaver(const e2e::Sandbox& box) {
    e2e::RunOptions o;
    o.closeInput = true;
    o.env["PATH"] = box.path("bin") + ":/usr/bin:/bin";
    o.env["SAVER_LOG"] = box.path("saver.log");
    return o;
}

// One entry for each finished line of the log. Text after the last newline is dropped, and an
// empty log gives an empty list.
std::vector<std::string> saverRuns(const e2e::Sandbox& box) {
    std::vector<std::string> runs;
    std::string log = box.readFile("saver.log");
    for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        runs.push_back(log.substr(at, end - at));
    return runs;
}

// Only the stems listed here are looked for, and the result follows the list's order, so it can be
// compared with a literal. A file with another stem goes unseen and needs its own exists check.
std::vector<std::string> filesLike(const e2e::Sandbox& box, const std::string& extension) {
    std::vector<std::string> names;
    for (std::string name : {"CG01", "CG02", "PIC", "PIC2", "BAD", "READ", "MY PIC"})
        if (box.exists(name + extension)) names.push_back(name + extension);
    return names;
}

// The MAG file shows the screen's rectangle (pixels, inclusive) in the palette.
void expectMagShows(const e2e::Sandbox& box, const std::string& name, const Screen& screen, int left, int top,
                    int right, int bottom, const PaletteEntry* palette) {
    std::string bytes = box.readFile(name);
    testkit::MagPicture picture;
    std::string error;
    // A fatal failure leaves this helper only, and the calling test goes on with its next
    // statement.
    ASSERT_EQ(testkit::decodeMag(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), picture, error), 0)
        << name << ": " << error;
    EXPECT_EQ(picture.left, left);
    EXPECT_EQ(picture.top, top);
    EXPECT_EQ(picture.right, right);
    EXPECT_EQ(picture.bottom, bottom);
    EXPECT_EQ(magtest::differenceFromScreen(picture, screen), "") << name;
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(picture.level(k, 0), palette[k].red) << name << " colour " << k;
        EXPECT_EQ(picture.level(k, 1), palette[k].green) << name << " colour " << k;
        EXPECT_EQ(picture.level(k, 2), palette[k].blue) << name << " colour " << k;
    }
}

// Two textures, so that a MAG file made from the other picture's pixels does not match.
struct Pictures {
    Screen tg2 = magtest::texturedScreen(1);
    Screen pd = magtest::texturedScreen(2);
};

TEST(MagSave, SavesEveryDrawnPictureFileAndRemovesItsCompanion) {
    e2e::Sandbox box;
    Pictures p;
    box.writeFile("CG01.TG2", testkit::tg2File(p.tg2.planes.data()));
    // The numbers are column and row, then width and height, with column and width in bytes of
    // eight pixels. Left is 10 * 8 = 80, right is (10 + 20) * 8 - 1 = 239 and bottom is 100 + 200
    // - 1 = 299. The lower-case file is asked for as PIC and saved as PIC.MAG.
    box.writeFile("pic.ask", testkit::pdFile(p.pd.planes.data(), kPdPalette, {10, 100, 20, 200}));
    box.writeFile("BAD.ASK", "-PD9- not a picture");
    // This has the name a companion of BAD.ASK would have. BAD.ASK is never drawn, so the file
    // must come through untouched.
    box.writeFile("BAD.RGB", "the user's own file");
    e2e::RunOptions run;
    run.closeInput = true;
    // -V50: the registers are dimmed, the MAG files keep the pictures' own colours.
    e2e::RunResult r = box.tevo({"--monitor=off", "-M", "-V50", "CG01", "PIC", "BAD"}, run);
    ASSERT_EQ(r.exitCode, 2) << r.err;  // BAD.ASK failed
    EXPECT_EQ(filesLike(box, ".MAG"), (std::vector<std::string>{"CG01.MAG", "PIC.MAG"}));
    EXPECT_EQ(filesLike(box, ".RGB"), std::vector<std::string>{"BAD.RGB"});
    EXPECT_EQ(box.readFile("BAD.RGB"), "the user's own file");
    expectMagShows(box, "CG01.MAG", p.tg2, 0, 0, 319, 399, Tg2Palette);
    expectMagShows(box, "PIC.MAG", p.pd, 80, 100, 239, 299, kPdPalette);
}

TEST(MagSave, SavesEveryPictureMemberOfAnArchive) {
    e2e::Sandbox box;
    Pictures p;
    // The broken member stands before pic2.ask, so PIC2.MAG also shows that a failed member does
    // not end the run. The width of 80 bytes gives 80 * 8 - 1 = 639 as the right edge.
    box.writeFile("BUNDLE.FLK",
                  testkit::packArchive({{"cg02.tg2", testkit::tg2File(p.tg2.planes.data())},
                                        {"README.TXT", "text"},
                                        {"bad.ask", "-PD9- not a picture"},
                                        {"pic2.ask", testkit::pdFile(p.pd.planes.data(), kPdPalette, {0, 0, 80, 400})}},
                                       testkit::Order::Little));
    box.writeFile("BAD.RGB", "the user's own file");
    e2e::RunOptions run;
    run.closeInput = true;
    ASSERT_EQ(box.tevo({"--monitor=off", "-m", "bundle.flk"}, run).exitCode, 2);  // bad.ask failed
    EXPECT_EQ(filesLike(box, ".MAG"), (std::vector<std::string>{"CG02.MAG", "PIC2.MAG"}));
    EXPECT_EQ(filesLike(box, ".RGB"), std::vector<std::string>{"BAD.RGB"});
    EXPECT_EQ(box.readFile("BAD.RGB"), "the user's own file");
    expectMagShows(box, "CG02.MAG", p.tg2, 0, 0, 319, 399, Tg2Palette);
    expectMagShows(box, "PIC2.MAG", p.pd, 0, 0, 639, 399, kPdPalette);
}

TEST(MagSave, StartsTheSaverWithoutAShell) {
    e2e::Sandbox box;
    installFakeSaver(box);
    Pictures p;
    box.writeFile("CG01.TG2", testkit::tg2File(p.tg2.planes.data()));
    box.writeFile("MY PIC.TG2", testkit::tg2File(p.tg2.planes.data()));
    // A shell would split this name at the semicolon and expand the $( ) part. Handed over
    // directly, it stays inside one argument.
    box.writeFile("X$(touch PWNED);Y.ASK", testkit::pdFile(p.pd.planes.data(), kPdPalette, {10, 100, 20, 200}));
    e2e::RunResult r = box.tevo({"--monitor=off", "-Efakesaver --quiet", "*.TG2", "x*.ask"}, withFakeSaver(box));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string machine = " machine=" + box.machineFile();
    // The space in the -E text does separate --quiet from the program, while the space in MY
    // PIC.MAG separates nothing. Each run lists one .RGB file, its own: the companion exists while
    // the saver works and is gone before the next picture's run.
    EXPECT_EQ(saverRuns(box),
              (std::vector<std::string>{
                  "run|--quiet|-s0,0,319,399|CG01.MAG rgb=CG01.RGB" + machine,
                  "run|--quiet|-s0,0,319,399|MY PIC.MAG rgb=MY PIC.RGB" + machine,
                  "run|--quiet|-s80,100,239,299|X$(TOUCH PWNED);Y.MAG rgb=X$(TOUCH PWNED);Y.RGB" + machine}));
    EXPECT_FALSE(box.exists("PWNED"));
    EXPECT_TRUE(filesLike(box, ".RGB").empty());
    // filesLike does not know this stem, so it is checked by itself.
    EXPECT_FALSE(box.exists("X$(TOUCH PWNED);Y.RGB"));
}

TEST(MagSave, KeepsTheCommandLineLimit) {
    // The flag tells whether the saver is expected to run, which is separate from the exit code:
    // -E alone runs nothing and still succeeds.
    struct Case {
        std::string saver;
        bool runs;
    };
    // The line is the saver, " -s0,0,319,399 " (15) and "CG01.MAG" (8).
    const Case cases[] = {
        {"fakesaver " + std::string(90, 'x'), true},    // 123 characters
        {"fakesaver " + std::string(91, 'x'), false},   // 124
        {"fakesaver " + std::string(100, 'x'), false},  // a saver command of 110 characters
        {"", false},                                    // -E alone: no program to run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saver.size());
        // A fresh sandbox for each case keeps the previous case's run out of the log.
        e2e::Sandbox box;
        installFakeSaver(box);
        box.writeFile("CG01.TG2", testkit::tg2File(magtest::texturedScreen(3).planes.data()));
        // A line too long cannot start the saver, a failure; -E alone asks for none.
        const e2e::RunResult r = box.tevo({"--monitor=off", "-E" + c.saver, "CG01.TG2"}, withFakeSaver(box));
        // The conditional binds looser than the ||, so 0 is expected for a run or an empty saver,
        // and 2 for a line that is too long.
        ASSERT_EQ(r.exitCode, c.runs || c.saver.empty() ? 0 : 2) << r.err;
        EXPECT_EQ(saverRuns(box).size(), c.runs ? 1u : 0u);
        EXPECT_FALSE(box.exists("CG01.RGB"));  // removed all the same
    }
}

TEST(MagSave, TakesTheSaverBesideTevoFirst) {
    e2e::Sandbox box;
    installFakeSaver(box, "magdsave");  // on PATH, shadowed by build/bin/magdsave
    box.writeFile("CG01.TG2", testkit::tg2File(magtest::texturedScreen(4).planes.data()));
    ASSERT_EQ(box.tevo({"--monitor=off", "-M", "CG01.TG2"}, withFakeSaver(box)).exitCode, 0);
    // The fake logs its runs and writes no MAG file. An empty log together with a CG01.MAG
    // therefore shows that the other magdsave did the work.
    EXPECT_TRUE(saverRuns(box).empty());
    EXPECT_TRUE(box.exists("CG01.MAG"));
}

TEST(MagSave, NamesTheMachineForTheSaver) {
    // Without TEVO_MACHINE tevo finds its machine under XDG_RUNTIME_DIR; the
    // saver is told where it is.
    e2e::Sandbox box;
    installFakeSaver(box);
    box.writeFile("CG01.TG2", testkit::tg2File(magtest::texturedScreen(5).planes.data()));
    e2e::RunOptions run = withFakeSaver(box);
    // An empty value has to count as no value here, or the search under XDG_RUNTIME_DIR would not
    // take place.
    run.env["TEVO_MACHINE"] = "";
    run.env["XDG_RUNTIME_DIR"] = box.dir();
    ASSERT_EQ(box.tevo({"--monitor=off", "-Efakesaver", "CG01.TG2"}, run).exitCode, 0);
    EXPECT_EQ(saverRuns(box), std::vector<std::string>{"run|-s0,0,319,399|CG01.MAG rgb=CG01.RGB machine=" + box.dir() +
                                                       "/tevo/pc98.vm"});
}

// The edges are the rectangle's 16-bit fields worked in 16 bits, as the
// saver line always carried them; the MAG path drops drive and directory.
TEST(MagSave, CommandCarriesTheEdgesIn16BitArithmetic) {
    struct Case {
        // Column and width count bytes of eight pixels, row and height count lines.
        std::int16_t originColumn, widthBytes, originRow, height;
        std::string rectangle;
    };
    // In the second case left is 4096 * 8 = 32768, which wraps to -32768, and right is 4116 * 8 -
    // 1 = 32927, which wraps to -32609. Bottom is 32767 + 2 - 1 = 32768, again -32768. An empty
    // picture gives -1 for right and bottom and still starts the saver.
    const Case cases[] = {
        {10, 20, 100, 200, "-s80,100,239,299"},
        {4096, 20, 32767, 2, "-s-32768,32767,-32609,-32768"},
        {0, 0, 0, 0, "-s0,0,-1,-1"},
    };
    e2e::Sandbox box;
    installFakeSaver(box);
    // saveAsMag runs inside the test process, so the directory and PATH changed here belong to
    // every later test as well and must be put back.
    auto previous = std::filesystem::current_path();
    // The value is copied because a later setenv may invalidate the pointer getenv returned.
    std::string previousPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::filesystem::current_path(box.dir());
    setenv("PATH", (box.path("bin") + ":/usr/bin:/bin").c_str(), 1);
    setenv("SAVER_LOG", box.path("saver.log").c_str(), 1);
    // The resets come before the saver command and rectangle are set, since all of these are
    // globals that earlier tests may have changed.
    resetOptions();
    resetPictureState();
    options.saverCommand = "fakesaver";
    for (const Case& c : cases) {
        imageState.originColumn = c.originColumn;
        imageState.widthBytes = c.widthBytes;
        imageState.originRow = c.originRow;
        imageState.height = c.height;
        saveAsMag("A:\\PICS\\CG01.ASK");
    }
    // Restored before the first ASSERT, which would otherwise leave the test early with the
    // sandbox still current.
    setenv("PATH", previousPath.c_str(), 1);
    std::filesystem::current_path(previous);
    std::vector<std::string> runs = saverRuns(box);
    ASSERT_EQ(runs.size(), std::size(cases));
    // The machine part is cut off because this test does not choose it. An .RGB name would stand
    // before the cut, so the comparison also shows that no companion was there.
    for (std::size_t k = 0; k < runs.size(); ++k)
        EXPECT_EQ(runs[k].substr(0, runs[k].find(" machine=")), "run|" + cases[k].rectangle + "|CG01.MAG");
}

TEST(MagSave, RemovesOnlyTheCompanionThisPictureWrote) {
    e2e::Sandbox box;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(box.dir());
    resetOptions();
    resetPictureState();
    options.saverCommand = "";  // nothing to run
    box.writeFile("CG01.RGB", "the user's own file");
    palettePath = "CG01.RGB";
    // With the flag false, a file at palettePath belongs to someone else and is kept, even though
    // its name matches the picture.
    paletteFileWritten = false;
    saveAsMag("CG01.TG2");
    EXPECT_EQ(box.readFile("CG01.RGB"), "the user's own file");
    paletteFileWritten = true;
    saveAsMag("CG01.TG2");
    EXPECT_FALSE(box.exists("CG01.RGB"));
    // The flag is cleared along with the deletion, so a later picture cannot delete a file on the
    // strength of this one.
    EXPECT_FALSE(paletteFileWritten);
    std::filesystem::current_path(previous);
}

}  // namespace
