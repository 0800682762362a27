// The failures users meet around the pictures, end to end: places that
// cannot be written, a full disk, files that change under the run, input
// closed, a signal during the key wait. Each says so and loses nothing.
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "hostile.h"

namespace fs = std::filesystem;
using hostile::contains;

namespace {

const std::string kPaletteOpenFailed = "パレットファイルがオープンできませんでした\n";
const std::string kPaletteWriteFailed = "パレットファイル書き込み失敗\n";
const std::string kOpenFailed = "\tファイルがオープンできません。\033[m\n\n";
const std::string kTg2 = std::string("\x12\x34\x00\x03", 4);  // 12 34, then three 00

}  // namespace

TEST(Unwritable, PaletteFileThatCannotBeCreatedIsReportedAndTheRunGoesOn) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    box.writeFile("B.TG2", kTg2);
    box.makeDirectory("A.RGB");  // the palette file's name is taken by a directory
    e2e::RunResult r = box.tevo({"-R", "a.tg2", "b.tg2"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "\"A.TG2\"\n" + kPaletteOpenFailed + "\"B.TG2\"\n");
    EXPECT_TRUE(fs::is_directory(box.path("A.RGB")));
    EXPECT_EQ(box.readFile("B.RGB").size(), 48u);
    EXPECT_EQ(box.plane(0)[80], '\x34');  // the picture is still drawn
}

TEST(Unwritable, ReadOnlyCurrentDirectory) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);  // the machine exists before the directory closes
    ASSERT_EQ(chmod(box.dir().c_str(), 0555), 0);
    e2e::RunResult r = box.tevo({"-R", "a.tg2", "a.tg2"});
    chmod(box.dir().c_str(), 0755);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "\"A.TG2\"\n" + kPaletteOpenFailed + "\"A.TG2\"\n" + kPaletteOpenFailed);
}

TEST(FullDisk, PaletteFileWriteFailsAndLeavesNothingHalfWritten) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    std::string disk = box.path("disk");
    hostile::FullDisk full(disk);
    e2e::RunOptions options;
    options.keepInputOpen = true;
    options.workingDirectory = disk;
    if (!full.mounted()) options.fileSizeLimitBytes = 0;  // every write fails as on a full disk
    // A palette file of the user's with the same name: kept as it was.
    {
        std::ofstream keep(disk + "/B.RGB", std::ios::binary);
        keep << "the user's own";
    }
    fs::copy_file(box.path("A.TG2"), disk + "/B.TG2");
    full.fill();
    std::vector<std::string> before = hostile::listDirectory(disk);
    e2e::RunResult r = box.tevo({"-R", "../a.tg2", "b.tg2"}, options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "\"A.TG2\"\n" + kPaletteWriteFailed + "\"B.TG2\"\n" + kPaletteWriteFailed);
    EXPECT_EQ(e2e::readHostFile(disk + "/B.RGB"), "the user's own");
    EXPECT_EQ(hostile::listDirectory(disk), before);  // no empty A.RGB, no temporary file
}

TEST(Vanishing, PicturesThatShrinkOrVanishAfterTheSearch) {
    e2e::Sandbox box;
    // The saver runs after each drawn picture, between the directory search
    // and the reading of the next match: it cuts B short and removes C.
    box.writeFile("shrink", "#!/bin/sh\n: > B.ASK\nrm -f C.TG2\n");
    ASSERT_EQ(chmod(box.path("shrink").c_str(), 0755), 0);
    box.writeFile("A.TG2", kTg2);
    box.writeFile("B.ASK", hostile::pdPicture(1, 1, 0, 0, "\x71\x77"));
    box.writeFile("C.TG2", kTg2);
    box.writeFile("D.TG2", std::string("\x56", 1));
    e2e::RunOptions run;
    run.env["PATH"] = box.dir() + ":" + std::getenv("PATH");
    e2e::RunResult r = box.tevo({"--console=raw", "-Eshrink", "*.*"}, run);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(hostile::nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.ASK", "C.TG2", "D.TG2"}));
    EXPECT_TRUE(contains(r.out, "ＡＳＫファイルでないか"));  // B, now empty
    EXPECT_TRUE(contains(r.out, "\"C.TG2\"\n" + kOpenFailed + "\"D.TG2\"\n"));
    EXPECT_EQ(box.plane(0)[0], '\x56');
}

TEST(ClosedInput, KeyWaitRunsThroughAndFilesLandInTheirPlace) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    box.writeFile("B.TG2", kTg2);
    e2e::RunOptions run;
    run.closeInput = true;
    e2e::RunResult r = box.tevo({"-K", "-R", "a.tg2", "b.tg2"}, run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(hostile::nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.TG2"}));
    // Descriptor 0 was free: no file may have been opened onto it.
    EXPECT_EQ(box.readFile("A.RGB").size(), 48u);
    EXPECT_EQ(box.readFile("B.RGB").size(), 48u);
}

TEST(Signal, TermDuringKeyWaitRestoresTheTerminalAndLeavesWholeFiles) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    box.writeFile("B.TG2", kTg2);
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);  // the machine file exists before
    e2e::RunOptions options;
    options.keepInputOpen = true;
    options.terminal = true;
    options.errorsApart = true;
    options.signal = SIGTERM;
    // The size line comes after the palette file: the signal meets the key
    // wait. The name line comes before it: the signal may meet the writing
    // of the palette file, which then must not be left behind torn.
    for (const char* moment : {"Size", "\"A.TG2\"", "\"A.TG2\"", "\"A.TG2\"", "\"A.TG2\""}) {
        SCOPED_TRACE(moment);
        fs::remove(box.path("A.RGB"));
        options.signalWhenOutputHas = moment;
        e2e::RunResult r = box.tevo({"-K", "-R", "-I", "a.tg2", "b.tg2"}, options);
        EXPECT_EQ(r.exitCode, 128 + SIGTERM);
        EXPECT_TRUE(r.terminalRestored);
        EXPECT_FALSE(contains(r.out, "B.TG2"));
        std::vector<std::string> files = hostile::listDirectory(box.dir());
        files.erase(std::remove(files.begin(), files.end(), "A.RGB"), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"A.TG2", "B.TG2", "machine.vm"}));  // nothing temporary
        std::size_t rgb = box.readFile("A.RGB").size();
        if (std::string(moment) == "Size") {
            EXPECT_EQ(rgb, 48u);
        } else {
            EXPECT_TRUE((rgb == 0 && !box.exists("A.RGB")) || rgb == 48u) << rgb;
        }
    }
}
