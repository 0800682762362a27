// --png: the rectangle clipped to the screen, no file for an empty one, and
// a failure that is reported while the run goes on.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "samples/sample_support.h"
#include "support/builders.h"

namespace {

// A PD picture of the given rectangle whose body fills plane 0 with FFh and
// the other planes with 00h, column by column (opcodes 10h/00h with count
// byte 0: the height). Header fields as a PD file stores them.
std::string filledPd(int widthBytes, int height, int originColumn, int originRow) {
    testkit::PdHeader header{"-PD1-", widthBytes, height, originColumn, originRow};
    header.palette[1] = {15, 15, 0};
    std::string file = testkit::pdHeader(header);
    for (int column = 0; column < widthBytes; ++column) file += std::string("\x10\x00\x00\x00\x00\x00\x00\x00", 8);
    return file;
}

struct ClipCase {
    const char* what;
    int widthBytes, height, originColumn, originRow;
    int pngWidth, pngHeight;
};

TEST(PngExport, RectangleIsClippedToTheScreen) {
    const ClipCase cases[] = {
        {"inside", 4, 10, 2, 3, 32, 10},
        {"past the right and bottom edges", 20, 100, 70, 350, 80, 50},
        {"above the top (origin row -16)", 3, 32, 0, 0xFFF0, 24, 16},
        {"the whole screen", 80, 400, 0, 0, 640, 400},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Sandbox box;
        box.writeFile("FILL.ASK", filledPd(c.widthBytes, c.height, c.originColumn, c.originRow));
        const e2e::RunResult run = box.tevo({"--monitor=off", "--png=out", "FILL.ASK"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const samples::PngPicture png = samples::readPng(box.path("out/FILL.ASK.png"));
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, c.pngWidth);
        EXPECT_EQ(png.height, c.pngHeight);
        long notYellow = 0;
        for (std::size_t i = 0; i < png.rgb.size(); i += 3) {
            if (png.rgb[i] != 255 || png.rgb[i + 1] != 255 || png.rgb[i + 2] != 0) ++notYellow;
        }
        EXPECT_EQ(notYellow, 0);
    }
}

TEST(PngExport, EmptyRectangleWritesNoFile) {
    const struct {
        const char* what;
        int widthBytes, height, originColumn;
    } cases[] = {
        {"width 0", 0, 10, 0},
        {"height 0", 4, 0, 0},
        {"right of the screen", 4, 10, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Sandbox box;
        box.writeFile("EMPTY.ASK", filledPd(c.widthBytes, c.height, c.originColumn, 0));
        const e2e::RunResult run = box.tevo({"--monitor=off", "--png=out", "EMPTY.ASK"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_FALSE(box.exists("out/EMPTY.ASK.png"));
        EXPECT_EQ(run.err.find("cannot write"), std::string::npos) << run.err;
    }
}

TEST(PngExport, UnwritableDirectoryIsReportedAndTheRunGoesOn) {
    e2e::Sandbox box;
    box.writeFile("somefile", "not a directory");
    box.writeFile("A.ASK", filledPd(4, 10, 0, 0));
    box.writeFile("B.ASK", filledPd(2, 20, 10, 0));
    const e2e::RunResult run = box.tevo({"--monitor=off", "-I", "--png=somefile/sub", "A.ASK", "B.ASK"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("tevo: cannot write somefile/sub/A.ASK.png: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tevo: cannot write somefile/sub/B.ASK.png: "), std::string::npos) << run.err;
    // The second picture was still drawn: its plane 0 column is FFh.
    EXPECT_EQ(box.plane(0).substr(10, 2), std::string("\xFF\xFF", 2));
    EXPECT_NE(run.out.find("Size     :  16 *  20"), std::string::npos) << run.out;
}

TEST(PngExport, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    e2e::Sandbox box;
    box.writeFile("out/a/b/FILL.ASK.png", "old");
    box.writeFile("FILL.ASK", filledPd(4, 10, 0, 0));
    const e2e::RunResult run = box.tevo({"--monitor=off", "--png=out/a/b", "FILL.ASK"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(samples::readPng(box.path("out/a/b/FILL.ASK.png")).ok);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(box.path("out/a/b"))) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "FILL.ASK.png");
    }
    EXPECT_EQ(entries, 1);
}

// PNGs are encoded on several threads but put in place in the order of the
// pictures: with a base name that comes twice, the later picture's PNG is
// the one left, whatever the number of threads; the bytes, the output and
// the messages are those of one thread.
TEST(PngExport, ThreadsChangeNothingButTheTime) {
    e2e::Sandbox box;
    const char* kinds[] = {"TESTCARD.ASK", "GRADIENT.ASK", "LINES.ASK", "PORTRAIT.TG2"};
    std::vector<std::string> args = {"--monitor=off", "-I", "--png=out"};
    for (int i = 0; i < 24; ++i) {
        const std::string kind = kinds[i % 4];
        const std::string name = "P" + std::to_string(i) + kind.substr(kind.find('.'));
        box.writeFile(name, e2e::readHostFile(e2e::sourcePath("samples/" + kind)));
        args.push_back(name);
    }
    box.writeFile("a/SAME.ASK", e2e::readHostFile(e2e::sourcePath("samples/TESTCARD.ASK")));
    box.writeFile("b/SAME.ASK", e2e::readHostFile(e2e::sourcePath("samples/GRADIENT.ASK")));
    args.insert(args.end(), {"a/SAME.ASK", "b/SAME.ASK"});

    std::map<std::string, std::string> reference;
    e2e::RunResult first;
    for (const char* jobs : {"--jobs=1", "--jobs=3", "--jobs=16"}) {
        SCOPED_TRACE(jobs);
        std::filesystem::remove_all(box.path("out"));
        std::vector<std::string> withJobs = args;
        withJobs.push_back(jobs);
        const e2e::RunResult run = box.tevo(withJobs);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(box.path("out"))) {
            files[entry.path().filename()] = e2e::readHostFile(entry.path());
        }
        EXPECT_EQ(files.size(), 26u);  // b/SAME.ASK as SAME.ASK~2.png
        if (reference.empty()) {
            reference = files;
            first = run;
            continue;
        }
        EXPECT_EQ(run.out, first.out);
        EXPECT_EQ(run.err, first.err);
        EXPECT_TRUE(files == reference);
    }
    e2e::Sandbox alone;
    alone.writeFile("SAME.ASK", e2e::readHostFile(e2e::sourcePath("samples/GRADIENT.ASK")));
    ASSERT_EQ(alone.tevo({"--monitor=off", "--png=out", "SAME.ASK"}).exitCode, 0);
    EXPECT_EQ(reference["SAME.ASK~2.png"], alone.readFile("out/SAME.ASK.png"));
}

// The PNGs of the pictures shown are all written, also when Ctrl-C ends the
// run; a malformed --jobs stops it before anything is touched.
TEST(PngExport, EveryShownPictureIsWrittenAndJobsAreChecked) {
    e2e::Sandbox box;
    for (const char* name : {"A.ASK", "B.ASK", "C.ASK"}) box.writeFile(name, filledPd(80, 400, 0, 0));
    e2e::RunOptions ctrlC;
    ctrlC.input = " \003";
    const e2e::RunResult run =
        box.tevo({"--monitor=off", "-K", "--jobs=2", "--png=out", "A.ASK", "B.ASK", "C.ASK"}, ctrlC);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(samples::readPng(box.path("out/A.ASK.png")).ok);
    EXPECT_TRUE(samples::readPng(box.path("out/B.ASK.png")).ok);
    EXPECT_FALSE(box.exists("out/C.ASK.png"));

    for (const char* bad : {"--jobs=0", "--jobs=", "--jobs=2x", "--jobs=-1", "--jobs=257"}) {
        const e2e::RunResult refused = box.tevo({"--monitor=off", bad, "--png=other", "A.ASK"});
        EXPECT_EQ(refused.exitCode, 1) << bad;
        EXPECT_NE(refused.err.find("--jobs=N"), std::string::npos) << bad << ": " << refused.err;
        EXPECT_FALSE(box.exists("other")) << bad;
    }
}

}  // namespace
