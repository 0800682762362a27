// Extraction on places that cannot take it, and archives that change or lie
// about their members, through the real binary: each failure is said,
// nothing is left half-written, and the run goes on.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/builders.h"
#include "support/e2e.h"
#include "support/hostile.h"

namespace fs = std::filesystem;
using testkit::contains;
using testkit::hasTemporaryFiles;
using testkit::kAllocationFailed;
using testkit::kReadError;
using testkit::kTg2;
using testkit::kWriteError;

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

// -X holds the members written until the end of the archive, to flush them
// once: a member that fails on the way still leaves those before it in
// place, whole, and nothing of itself or after it.
TEST(FullDisk, ExtractionThatFailsMidwayKeepsTheMembersBeforeIt) {
    e2e::Sandbox box;
    const std::string small(1000, 's'), large(8000, 'L');
    box.writeFile(
        "X.FLK", testkit::packArchive({{"ONE.DAT", small}, {"TWO.DAT", small}, {"BIG.DAT", large}, {"LAST.DAT", small}},
                                      testkit::Order::Little));
    box.makeDirectory("out");
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);  // the machine file, made before the limit
    e2e::RunOptions options;
    options.keepInputOpen = true;
    options.fileSizeLimitBytes = 4000;
    options.workingDirectory = box.path("out");
    e2e::RunResult r = box.tevo({"-X", "../x.flk"}, options);
    EXPECT_EQ(r.exitCode, 2);  // the extraction failed
    EXPECT_EQ(r.out,
              "\"X.FLK\"\n-->ONE.DAT \t:   1008 Bytes\n-->TWO.DAT \t:   1008 Bytes\n"
              "-->BIG.DAT \t:   8000 Bytes\n" +
                  kWriteError);
    EXPECT_EQ(testkit::listDirectory(box.path("out")), (std::vector<std::string>{"ONE.DAT", "TWO.DAT"}));
    EXPECT_EQ(e2e::readHostFile(box.path("out/TWO.DAT")), testkit::filled(small));
}

TEST(Vanishing, ArchiveCutShortDuringItsWalk) {
    e2e::Sandbox box;
    // After the first member is drawn, the saver cuts the archive behind it:
    // the second member reads short, the third lies behind the end (its
    // seek is taken, as on DOS; its read fails).
    box.writeFile("X.FLK",
                  testkit::packArchive({{"A.TG2", kTg2}, {"B.TG2", kTg2}, {"C.TG2", kTg2}}, testkit::Order::Little));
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
