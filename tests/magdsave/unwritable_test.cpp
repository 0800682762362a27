// -M where the MAG file cannot be written: said, and the run goes on.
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
using testkit::kTg2;

TEST(Unwritable, MagSaveThatCannotWriteIsReportedAndTheRunGoesOn) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kTg2);
    box.writeFile("B.TG2", kTg2);
    // A directory holding the output name makes the write fail whatever the user's permissions,
    // even for root.
    box.makeDirectory("A.MAG");
    e2e::RunResult r = box.tevo({"-M", "a.tg2", "b.tg2"});
    // One failed save sets the exit status, although B is saved.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(testkit::nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.TG2"}));
    EXPECT_TRUE(contains(r.err, "magdsave: cannot write A.MAG")) << r.err;
    EXPECT_TRUE(fs::is_directory(box.path("A.MAG")));
    // B comes after the failure, so its MAG signature shows that the run went on.
    EXPECT_TRUE(contains(box.readFile("B.MAG"), "MAKI02"));
    // The palette companions must be gone after the failed save as well as the good one.
    EXPECT_FALSE(box.exists("A.RGB") || box.exists("B.RGB"));
    EXPECT_FALSE(hasTemporaryFiles(box.dir()));
}
