// The side outputs on places that cannot take them (-M, --png, -X), and
// archives that change or lie about their members: each failure is said,
// nothing is left half-written, and the run goes on.
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "hostile.h"
#include "support/builders.h"

namespace fs = std::filesystem;
using hostile::contains;

namespace {

const std::string kTg2 = std::string("\x12\x34\x00\x03", 4);
const std::string kReadError = "リードエラーが発生しました。\n";
const std::string kWriteError = "ライトエラーが発生しました。\n";
const std::string kAllocationFailed = "メモリ確保に失敗しました。\n";
const std::string kSeekError = "ファイル・シークでエラーが発生しました。\n";

bool hasTemporaryFiles(const std::string& dir) {
    for (const std::string& name : hostile::listDirectory(dir))
        if (name[0] == '.') return true;
    return false;
}

}  // namespace

TEST(Unwritable, MagSaveThatCannotWriteIsReportedAndTheRunGoesOn) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    box.writeFile("B.TG2", kTg2);
    box.makeDirectory("A.MAG");
    e2e::RunResult r = box.tevo({"-M", "a.tg2", "b.tg2"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(hostile::nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.TG2"}));
    EXPECT_TRUE(contains(r.err, "magdsave: cannot write A.MAG")) << r.err;
    EXPECT_TRUE(fs::is_directory(box.path("A.MAG")));
    EXPECT_TRUE(contains(box.readFile("B.MAG"), "MAKI02"));
    EXPECT_FALSE(box.exists("A.RGB") || box.exists("B.RGB"));
    EXPECT_FALSE(hasTemporaryFiles(box.dir()));
}

TEST(Unwritable, PngDirectoryUnderAFileIsReportedForEachPicture) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    box.writeFile("B.TG2", kTg2);
    box.writeFile("plain", "a file, not a directory");
    e2e::RunResult r = box.tevo({"--png=plain/out", "a.tg2", "b.tg2"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(hostile::nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.TG2"}));
    EXPECT_TRUE(contains(r.err, "cannot write plain/out/A.TG2.png")) << r.err;
    EXPECT_TRUE(contains(r.err, "cannot write plain/out/B.TG2.png")) << r.err;
    EXPECT_EQ(box.readFile("plain"), "a file, not a directory");
}

TEST(Unwritable, ExtractionOntoADirectoryStopsTheArchiveNotTheRun) {
    e2e::Sandbox box;
    box.writeFile("X.FLK", testkit::packArchive({{"A.TG2", kTg2}, {"B.TG2", kTg2}}, testkit::Order::Little));
    box.writeFile("C.TG2", kTg2);
    box.makeDirectory("A.TG2");
    e2e::RunResult r = box.tevo({"-X", "x.flk", "c.tg2"});
    EXPECT_EQ(r.exitCode, 2);
    // The member's file cannot be created where a directory has its name.
    EXPECT_TRUE(contains(r.out, "\"X.FLK\"\n\"A.TG2\" ライトオープンエラーです。\n\"C.TG2\"\n")) << r.out;
    EXPECT_FALSE(box.exists("B.TG2"));  // the walk ends at the failure
    EXPECT_TRUE(fs::is_directory(box.path("A.TG2")));
    EXPECT_FALSE(hasTemporaryFiles(box.dir()));
}

TEST(FullDisk, SideOutputsFailWholeAndKeepWhatWasThere) {
    e2e::Sandbox box;
    std::string disk = box.path("disk");
    hostile::FullDisk full(disk);
    e2e::RunOptions options;
    options.keepInputOpen = true;
    options.workingDirectory = disk;
    if (!full.mounted()) options.fileSizeLimitBytes = 0;
    box.writeFile("disk/A.TG2", kTg2);
    box.writeFile("disk/X.FLK", testkit::packArchive({{"A.TG2", std::string(2000, '\x55')}}, testkit::Order::Little));
    box.writeFile("disk/A.MAG", "the user's own MAG");
    full.fill();
    std::vector<std::string> before = hostile::listDirectory(disk);

    e2e::RunResult r = box.tevo({"-M", "--png=.", "a.tg2"}, options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.out, "パレットファイル書き込み失敗\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "cannot write ./A.TG2.png")) << r.err;
    EXPECT_TRUE(contains(r.err, "magdsave: cannot write A.MAG")) << r.err;
    EXPECT_EQ(hostile::listDirectory(disk), before);
    EXPECT_EQ(e2e::readHostFile(disk + "/A.MAG"), "the user's own MAG");

    // The member A.TG2 would replace the picture of that name: it stays.
    r = box.tevo({"-X", "x.flk"}, options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "\"X.FLK\"\n-->A.TG2 \t:   2000 Bytes\n" + kWriteError);
    EXPECT_EQ(hostile::listDirectory(disk), before);
    EXPECT_EQ(e2e::readHostFile(disk + "/A.TG2"), kTg2);
}

// PNGs written on other threads that fail there (a file too large for the
// limit) are reported in the order of the pictures, and leave nothing; the
// others are put in place whole.
TEST(FullDisk, PngFailuresOnTheEncodingThreadsComeInOrder) {
    e2e::Sandbox box;
    const std::string small = e2e::readHostFile(e2e::sourcePath("samples/GRADIENT.ASK"));  // a 3,119-byte PNG
    const std::string large = e2e::readHostFile(e2e::sourcePath("samples/LINES.ASK"));     // a 9,544-byte PNG
    std::vector<std::string> args = {"--jobs=4", "--png=out"};
    std::string expected;
    for (int i = 0; i < 8; ++i) {
        const std::string base = std::string("P").append(std::to_string(i));
        box.writeFile(base + ".ASK", i % 2 ? large : small);
        args.push_back(base + ".ASK");
        if (i % 2) expected.append("tevo: cannot write out/").append(base).append(".ASK.png: File too large\n");
    }
    expected.append("tevo: 4 shown, 4 failed\n");
    box.makeDirectory("out");
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);  // the machine file, made before the limit
    e2e::RunOptions options;
    options.keepInputOpen = true;
    options.fileSizeLimitBytes = 6000;
    e2e::RunResult r = box.tevo(args, options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(hostile::listDirectory(box.path("out")),
              (std::vector<std::string>{"P0.ASK.png", "P2.ASK.png", "P4.ASK.png", "P6.ASK.png"}));
}

// -X holds the members written until the end of the archive, to flush them
// once: a member that fails on the way still leaves those before it in
// place, whole, and nothing of itself or after it.
TEST(FullDisk, ExtractionThatFailsMidwayKeepsTheMembersBeforeIt) {
    e2e::Sandbox box;
    const std::string small(1000, 's'), large(8000, 'L');
    box.writeFile("X.FLK", testkit::packArchive({{"ONE.DAT", small}, {"TWO.DAT", small}, {"BIG.DAT", large},
                                                 {"LAST.DAT", small}},
                                                testkit::Order::Little));
    box.makeDirectory("out");
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);  // the machine file, made before the limit
    e2e::RunOptions options;
    options.keepInputOpen = true;
    options.fileSizeLimitBytes = 4000;
    options.workingDirectory = box.path("out");
    e2e::RunResult r = box.tevo({"-X", "../x.flk"}, options);
    EXPECT_EQ(r.exitCode, 2);  // the extraction failed
    EXPECT_EQ(r.out, "\"X.FLK\"\n-->ONE.DAT \t:   1008 Bytes\n-->TWO.DAT \t:   1008 Bytes\n"
                     "-->BIG.DAT \t:   8000 Bytes\n" + kWriteError);
    EXPECT_EQ(hostile::listDirectory(box.path("out")), (std::vector<std::string>{"ONE.DAT", "TWO.DAT"}));
    EXPECT_EQ(e2e::readHostFile(box.path("out/TWO.DAT")), testkit::filled(small));
}

TEST(Vanishing, ArchiveCutShortDuringItsWalk) {
    e2e::Sandbox box;
    // After the first member is drawn, the saver cuts the archive behind it:
    // the second member reads short, the third lies behind the end (its
    // seek is taken, as on DOS; its read fails).
    box.writeFile("X.FLK", testkit::packArchive({{"A.TG2", kTg2}, {"B.TG2", kTg2}, {"C.TG2", kTg2}}, testkit::Order::Little));
    box.writeFile("cut", "#!/bin/sh\ntruncate -s 528 X.FLK\n");
    ASSERT_EQ(chmod(box.path("cut").c_str(), 0755), 0);
    e2e::RunOptions run;
    run.env["PATH"] = box.dir() + ":" + std::getenv("PATH");
    e2e::RunResult r = box.tevo({"-Ecut", "x.flk"}, run);
    EXPECT_EQ(r.exitCode, 2);  // B and C failed
    EXPECT_EQ(r.out, "\"X.FLK\"\n-->A.TG2\n-->B.TG2\n" + kReadError + "-->C.TG2\n" + kReadError);
    EXPECT_EQ(box.plane(0)[0], '\x12');
}

TEST(Resources, MemberLengthFarBeyondMemoryFailsWithTheAllocationMessage) {
    e2e::Sandbox box;
    // Entry 0 starts at 256 (little-endian) or 512 (big-endian) bytes, the
    // end entry at 0 both ways: a length of -256, then -512, is taken.
    std::string archive(512 + 1024, '\0');
    archive[0] = '\x10';
    archive[3] = '\x20';
    archive.replace(4, 7, "NEG.TG2");
    box.writeFile("X.FLK", archive);
    box.writeFile("Y.TG2", kTg2);
    e2e::RunResult r = box.tevo({"x.flk", "y.tg2"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "\"X.FLK\"\n-->NEG.TG2\n" + kAllocationFailed + "\n\"Y.TG2\"\n");
    r = box.tevo({"-X", "x.flk"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "\"X.FLK\"\n-->NEG.TG2 \t: 4294966784 Bytes\n" + kAllocationFailed);
    EXPECT_FALSE(box.exists("NEG.TG2"));
    EXPECT_FALSE(hasTemporaryFiles(box.dir()));
}
