// A side output that cannot be written where it should go (its name taken
// by a directory, its directory a file): said, what was there kept, the
// picture still drawn, the next picture's output written, exit code 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/builders.h"
#include "support/e2e.h"
#include "support/hostile.h"

namespace {

namespace fs = std::filesystem;
using testkit::contains;
using testkit::kTg2;

struct UnwritableCase {
    const char* what;
    std::vector<std::string> args;
    std::string obstacle;             // in the way of A's output
    bool obstacleIsFile;              // a file where a directory should be; else a directory of the output's name
    std::vector<std::string> said;    // each in standard output or standard error
    std::string written;              // B's output, there
    std::string writtenHolds;         // a piece of it ("" with writtenBytes)
    std::size_t writtenBytes = 0;     // its size, when not 0
    std::vector<std::string> absent;  // files the run must not leave
};

TEST(Unwritable, ASideOutputIsReportedAndTheRunGoesOn) {
    const UnwritableCase cases[] = {
        {"palette file", {"-R", "a.tg2", "b.tg2"}, "A.RGB", false, {testkit::kPaletteOpenFailed}, "B.RGB", "", 48, {}},
        {"MAG save",
         {"-M", "a.tg2", "b.tg2"},
         "A.MAG",
         false,
         {"magdsave: cannot write A.MAG"},
         "B.MAG",
         "MAKI02",
         0,
         {"A.RGB", "B.RGB"}},
        {"PNG",
         {"--png=plain/out", "a.tg2", "b.tg2"},
         "plain",
         true,
         {"cannot write plain/out/A.TG2.png", "cannot write plain/out/B.TG2.png"},
         "plain",
         "a file, not a directory",
         0,
         {}},
    };
    for (const UnwritableCase& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Sandbox box;
        box.writeFile("A.TG2", kTg2);
        box.writeFile("B.TG2", kTg2);
        if (c.obstacleIsFile)
            box.writeFile(c.obstacle, "a file, not a directory");
        else
            box.makeDirectory(c.obstacle);
        e2e::RunResult r = box.tevo(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(testkit::nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.TG2"}));
        for (const std::string& text : c.said) EXPECT_TRUE(contains(r.out + r.err, text)) << r.out << r.err;
        if (c.obstacleIsFile) {
            EXPECT_EQ(box.readFile(c.obstacle), "a file, not a directory");
        } else {
            EXPECT_TRUE(fs::is_directory(box.path(c.obstacle)));
        }
        ASSERT_TRUE(box.exists(c.written));
        if (c.writtenBytes != 0) {
            EXPECT_EQ(box.readFile(c.written).size(), c.writtenBytes);
        }
        if (!c.writtenHolds.empty()) {
            EXPECT_TRUE(contains(box.readFile(c.written), c.writtenHolds));
        }
        for (const std::string& name : c.absent) EXPECT_FALSE(box.exists(name)) << name;
        EXPECT_EQ(box.plane(0)[80], '\x34');  // the pictures are still drawn
        EXPECT_FALSE(testkit::hasTemporaryFiles(box.dir()));
    }
}

}  // namespace
