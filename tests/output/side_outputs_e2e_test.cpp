// PNG files and the side outputs together on places that cannot take them:
// each failure is said in the order of the pictures, nothing is left
// half-written, and the run goes on.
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
using testkit::kTg2;
using testkit::kWriteError;

TEST(FullDisk, SideOutputsFailWholeAndKeepWhatWasThere) {
    e2e::Sandbox box;
    std::string disk = box.path("disk");
    testkit::FullDisk full(disk);
    e2e::RunOptions options;
    options.keepInputOpen = true;
    options.workingDirectory = disk;
    if (!full.mounted()) options.fileSizeLimitBytes = 0;
    box.writeFile("disk/A.TG2", kTg2);
    box.writeFile("disk/X.FLK", testkit::packArchive({{"A.TG2", std::string(2000, '\x55')}}, testkit::Order::Little));
    box.writeFile("disk/A.MAG", "the user's own MAG");
    full.fill();
    std::vector<std::string> before = testkit::listDirectory(disk);

    e2e::RunResult r = box.tevo({"-M", "--png=.", "a.tg2"}, options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.out, "パレットファイル書き込み失敗\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "cannot write ./A.TG2.png")) << r.err;
    EXPECT_TRUE(contains(r.err, "magdsave: cannot write A.MAG")) << r.err;
    EXPECT_EQ(testkit::listDirectory(disk), before);
    EXPECT_EQ(e2e::readHostFile(disk + "/A.MAG"), "the user's own MAG");

    // The member A.TG2 would replace the picture of that name: it stays.
    r = box.tevo({"-X", "x.flk"}, options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "\"X.FLK\"\n-->A.TG2 \t:   2000 Bytes\n" + kWriteError);
    EXPECT_EQ(testkit::listDirectory(disk), before);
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
    EXPECT_EQ(testkit::listDirectory(box.path("out")),
              (std::vector<std::string>{"P0.ASK.png", "P2.ASK.png", "P4.ASK.png", "P6.ASK.png"}));
}
