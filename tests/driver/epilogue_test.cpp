// The per-picture epilogue: the PNG export and the MAG save follow a drawn
// picture only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/e2e.h"

namespace {

// A saver on PATH that notes each command line it gets.
void installRecordingSaver(const e2e::Sandbox& box) {
    box.writeFile("bin/recsaver", "#!/bin/sh\necho \"$@\" >> saver.log\n");
    chmod(box.path("bin/recsaver").c_str(), 0755);
}

e2e::RunOptions withSaverOnPath(const e2e::Sandbox& box) {
    e2e::RunOptions run;
    const char* path = std::getenv("PATH");
    run.env["PATH"] = box.path("bin") + ":" + (path ? path : "/usr/bin:/bin");
    return run;
}

}  // namespace

TEST(Epilogue, PngAndMagOnlyForDrawnPictures) {
    e2e::Sandbox box;
    installRecordingSaver(box);
    box.writeFile("DRAWN.TG2", "\x01");      // one literal byte: a TG2 picture is drawn
    box.writeFile("NOTASK.ASK", "garbage");  // refused by the ASK loader: nothing drawn
    e2e::RunResult r = box.tevo({"--png=out", "-Erecsaver", "notask.ask", "drawn.tg2"}, withSaverOnPath(box));
    EXPECT_EQ(r.exitCode, 2) << r.err;  // NOTASK.ASK failed
    EXPECT_TRUE(box.exists("out/DRAWN.TG2.png"));
    EXPECT_FALSE(box.exists("out/NOTASK.ASK.png"));
    EXPECT_EQ(box.readFile("saver.log"), "-s0,0,319,399 DRAWN.MAG\n");
}
