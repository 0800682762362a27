// tevo -M over the bundled samples: one .MAG per sample picture, each equal
// to the rectangle on the screen at the moment the saver ran.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/mag_decoder.h"
#include "magdsave/picture_builder.h"
#include "support/e2e.h"

namespace {

// The pictures a run names: "NAME.ASK" lines of files and "-->NAME.TG2"
// lines of members, without the skipped ones.
std::vector<std::string> shownPictures(const std::string& out) {
    std::vector<std::string> names;
    std::size_t at = 0;
    for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = out.substr(at, end - at);
        if (line.size() > 2 && line.front() == '"' && line.back() == '"')
            line = line.substr(1, line.size() - 2);
        else if (line.rfind("-->", 0) == 0)
            line = line.substr(3);
        else
            continue;
        std::string extension = line.size() > 4 ? line.substr(line.size() - 4) : "";
        if (extension == ".ASK" || extension == ".TG2") names.push_back(line.substr(0, line.size() - 4));
    }
    return names;
}

TEST(SamplesMag, SavesEverySamplePictureAsTheScreenShowedIt) {
    e2e::Sandbox box;
    // The saver keeps the machine and the palette companion as they are when
    // it runs, then hands over to magdsave.
    box.makeDirectory("bin");
    box.writeFile("bin/snapsaver",
                  "#!/bin/sh\ncp \"$TEVO_MACHINE\" \"$2.vm\"\ncp \"${2%.MAG}.RGB\" \"$2.rgb\"\nexec \"" +
                      e2e::binPath("magdsave") + "\" \"$@\"\n");
    chmod(box.path("bin/snapsaver").c_str(), 0755);
    e2e::RunOptions run;
    run.closeInput = true;
    run.env["PATH"] = box.path("bin") + ":/usr/bin:/bin";
    std::vector<std::string> args = {"--monitor=off", "-Esnapsaver", "-V60"};
    for (const auto& entry : std::filesystem::directory_iterator(e2e::sourcePath("samples")))
        args.push_back(entry.path().string());
    e2e::RunResult r = box.tevo(args, run);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::vector<std::string> pictures = shownPictures(r.out);
    ASSERT_GE(pictures.size(), 5u) << r.out;
    for (const std::string& name : pictures) {
        SCOPED_TRACE(name);
        std::string mag = box.readFile(name + ".MAG");
        testkit::MagPicture picture;
        std::string error;
        ASSERT_EQ(testkit::decodeMag(reinterpret_cast<const std::uint8_t*>(mag.data()), mag.size(), picture, error), 0)
            << error;
        std::string machine = box.readFile(name + ".MAG.vm");
        ASSERT_GE(machine.size(), 128000u);
        magtest::Screen screen;
        screen.planes.assign(machine.begin(), machine.begin() + 128000);
        EXPECT_EQ(magtest::differenceFromScreen(picture, screen), "");
        // The picture's own colours, not the dimmed registers.
        std::string colours = box.readFile(name + ".MAG.rgb");
        ASSERT_EQ(colours.size(), 48u);
        for (int k = 0; k < 16; ++k)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(picture.level(k, c), colours[static_cast<std::size_t>(3 * k + c)]);
        EXPECT_FALSE(box.exists(name + ".RGB"));
    }
}

}  // namespace
