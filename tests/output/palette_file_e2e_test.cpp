// The palette file where it cannot be written, end to end: a place that
// takes no file, a read-only directory, a full disk. Each failure is said,
// the run goes on, and nothing is left half-written.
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
using testkit::kPaletteOpenFailed;
using testkit::kPaletteWriteFailed;
using testkit::kTg2;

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
    testkit::FullDisk full(disk);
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
    std::vector<std::string> before = testkit::listDirectory(disk);
    e2e::RunResult r = box.tevo({"-R", "../a.tg2", "b.tg2"}, options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "\"A.TG2\"\n" + kPaletteWriteFailed + "\"B.TG2\"\n" + kPaletteWriteFailed);
    EXPECT_EQ(e2e::readHostFile(disk + "/B.RGB"), "the user's own");
    EXPECT_EQ(testkit::listDirectory(disk), before);  // no empty A.RGB, no temporary file
}
