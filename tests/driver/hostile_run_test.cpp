// The batch run where things change under it, end to end: pictures that
// shrink or vanish after the search, input closed, a signal during the key
// wait, thousands of matches. Each says so and loses nothing.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "machine/machine.h"
#include "support/builders.h"
#include "support/e2e.h"
#include "support/hostile.h"

namespace fs = std::filesystem;
using testkit::contains;
using testkit::kOpenFailed;
using testkit::kTg2;

TEST(Vanishing, PicturesThatShrinkOrVanishAfterTheSearch) {
    e2e::Sandbox box;
    // The saver runs after each drawn picture, between the directory search
    // and the reading of the next match: it cuts B short and removes C.
    box.writeFile("shrink", "#!/bin/sh\n: > B.ASK\nrm -f C.TG2\n");
    ASSERT_EQ(chmod(box.path("shrink").c_str(), 0755), 0);
    box.writeFile("A.TG2", kTg2);
    box.writeFile("B.ASK", testkit::pdPicture(1, 1, 0, 0, "\x71\x77"));
    box.writeFile("C.TG2", kTg2);
    box.writeFile("D.TG2", std::string("\x56", 1));
    e2e::RunOptions run;
    run.env["PATH"] = box.dir() + ":" + std::getenv("PATH");
    e2e::RunResult r = box.tevo({"--console=raw", "-Eshrink", "*.*"}, run);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(testkit::nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.ASK", "C.TG2", "D.TG2"}));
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
    EXPECT_EQ(testkit::nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.TG2"}));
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
        std::vector<std::string> files = testkit::listDirectory(box.dir());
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

TEST(Resources, ThousandsOfMatchesAreAllHandledInOrder) {
    e2e::Sandbox box;
    constexpr int kPictures = 3000;
    std::vector<std::string> expected;
    for (int i = 0; i < kPictures; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%05d.TG2", i);
        box.writeFile(name, std::string("\x55", 1));
        expected.push_back(name);
        if (i % 3 == 0) {
            std::snprintf(name, sizeof name, "P%05d.TXT", i);
            box.writeFile(name, "not a picture");
        }
    }
    e2e::RunResult r = box.tevo({"p*.*"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(testkit::nameLines(r.out), expected);
    EXPECT_FALSE(contains(r.out, "TXT"));
}
