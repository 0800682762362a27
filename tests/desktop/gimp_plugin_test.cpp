// The GIMP plug-in in the real program, in batch mode: gimp-console-2.10
// with a scratch GIMP2_DIRECTORY whose gimprc adds the build's plug-in
// folder, calling the plug-in's load and export procedures from Script-Fu
// on every sample and every picture member of the bundle. An image opens
// indexed, the 16 registers its colour map, the identity its parasite; an
// export with no edit gives back the file's bytes (the archive's, for a
// member), an export to a new file one that tevo draws exactly as the
// original, and an edit shows in tevo with every other member kept.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "desktop/desktop_support.h"
#include "desktop/front_ends.h"
#include "pack/archive.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

using desktop_test::GimpRun;
using desktop_test::haveGimp;
using desktop_test::runGimp;

// Loads path with the procedure, reports "LABEL TYPE COLOURMAP-BYTES
// IDENTITY", and exports the image to each target with the save procedure.
std::string loadReportExport(const std::string& label, const char* load, const std::string& path, const char* save,
                             const std::vector<std::string>& targets, const std::string& edit = "") {
    std::string script = "(let* ((image (car (" + std::string(load) + " RUN-NONINTERACTIVE \"" + path + "\" \"" + path +
                         "\"))) (drawable (car (gimp-image-get-active-drawable image))))";
    script += " (gimp-message (string-append \"TEVO " + label +
              " \" (number->string (car (gimp-image-base-type image))) \" \" (number->string (car "
              "(gimp-image-get-colormap image))) \" \" (caddr (car (gimp-image-get-parasite image "
              "\"tevo-identity\")))))";
    script += edit;
    for (const std::string& target : targets) {
        script +=
            " (" + std::string(save) + " RUN-NONINTERACTIVE image drawable \"" + target + "\" \"" + target + "\")";
    }
    return script + ")";
}

// The identity text and pixels of the PNG tevo writes for a file or member.
struct Drawn {
    std::string identity;  // without the name
    desktop_test::Picture picture;
};

std::map<std::string, Drawn> drawnByTevo(const e2e::Sandbox& box, const std::string& argument) {
    fs::remove_all(box.path("png"));
    const e2e::RunResult run = box.tevo({"--monitor=off", "-C", "--png=png", argument});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, Drawn> drawn;
    for (const auto& entry : fs::recursive_directory_iterator(box.path("png"))) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = e2e::readHostFile(entry.path());
        const std::size_t at = bytes.find("tevo:identity");
        std::string identity = at == std::string::npos ? "" : bytes.substr(at + 14, bytes.find(" name=", at) - at - 14);
        drawn[entry.path().filename()] = {identity, desktop_test::loadFile(entry.path())};
    }
    return drawn;
}

const char* kSamples[] = {"GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2"};

TEST(GimpPlugin, OpensIndexedAndExportsBackAsTheSamePicture) {
    if (!haveGimp()) GTEST_SKIP() << "gimp-console-2.10 is not installed";
    e2e::Sandbox box;
    std::vector<std::string> commands;
    for (const char* name : kSamples) {
        const std::string sample = e2e::readHostFile(e2e::sourcePath(std::string("samples/") + name));
        box.writeFile(name, sample);
        box.writeFile(std::string("SAME-") + name, sample);
        const bool tg2 = std::string(name).ends_with(".TG2");
        commands.push_back(
            loadReportExport(name, tg2 ? "file-tevo-tg2-load" : "file-tevo-ask-load",
                             box.path(std::string("SAME-") + name), tg2 ? "file-tevo-tg2-save" : "file-tevo-ask-save",
                             {box.path(std::string("SAME-") + name), box.path(std::string("NEW-") + name)}));
    }
    const GimpRun gimp = runGimp(box, commands);
    ASSERT_EQ(gimp.run.exitCode, 0) << gimp.run.err;
    EXPECT_EQ((gimp.run.out + gimp.run.err).find("execution error"), std::string::npos) << gimp.run.out << gimp.run.err;
    for (const char* name : kSamples) {
        SCOPED_TRACE(name);
        const std::map<std::string, Drawn> original = drawnByTevo(box, name);
        ASSERT_EQ(original.size(), 1u);
        const Drawn& want = original.begin()->second;
        // Indexed (2), 16 colours, the identity tevo's PNG carries.
        const std::string report = std::string(name) + " 2 48 " + want.identity + " name=SAME-" + name;
        EXPECT_NE(std::find(gimp.messages.begin(), gimp.messages.end(), report), gimp.messages.end())
            << report << " is not among the messages:\n"
            << gimp.run.out << gimp.run.err;
        // No edit: the same bytes; a new file: drawn the same.
        EXPECT_EQ(box.readFile(std::string("SAME-") + name), box.readFile(name));
        const std::map<std::string, Drawn> exported = drawnByTevo(box, std::string("NEW-") + name);
        ASSERT_EQ(exported.size(), 1u) << "no NEW-" << name;
        EXPECT_EQ(exported.begin()->second.identity, want.identity);
        EXPECT_EQ(desktop_test::difference(want.picture, exported.begin()->second.picture), "");
    }
}

std::vector<pack::ArchiveMember> membersOf(const std::string& file) {
    pack::Bytes bytes(file.begin(), file.end());
    std::vector<pack::ArchiveMember> members;
    std::string why;
    EXPECT_EQ(pack::readArchive(bytes, members, why), 0) << why;
    return members;
}

TEST(GimpPlugin, ArchiveMembersOpenAsImagesAndGoBackIntoTheArchive) {
    if (!haveGimp()) GTEST_SKIP() << "gimp-console-2.10 is not installed";
    e2e::Sandbox box;
    const std::string bundle = e2e::readHostFile(e2e::sourcePath("samples/BUNDLE.FLK"));
    box.writeFile("BUNDLE.FLK", bundle);
    box.writeFile("EDITED.FLK", bundle);
    const std::string archive = box.path("BUNDLE.FLK");
    std::vector<std::string> commands;
    // The archive: one image a picture member, named ARCHIVE.FLK:MEMBER.
    commands.push_back("(let* ((image (car (file-tevo-flk-load RUN-NONINTERACTIVE \"" + archive + "\" \"" + archive +
                       "\")))) (for-each (lambda (i) (gimp-message (string-append \"TEVO image \" (car "
                       "(gimp-image-get-filename i))))) (vector->list (cadr (gimp-image-list)))) "
                       // The image returned, as GIMP names it after the archive, goes back as its member.
                       "(file-tevo-flk-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-drawable image)) \"" +
                       archive + "\" \"" + archive + "\"))");
    for (const char* member : {"EMBLEM.ASK", "BARS.ASK", "NIGHT.TG2"}) {
        const bool tg2 = std::string(member).ends_with(".TG2");
        const std::string path = archive + ":" + member;
        commands.push_back(loadReportExport(member, tg2 ? "file-tevo-tg2-load" : "file-tevo-ask-load", path,
                                            tg2 ? "file-tevo-tg2-save" : "file-tevo-ask-save", {path}));
    }
    // An edit: one pixel of EMBLEM.ASK in colour 15.
    const std::string edited = box.path("EDITED.FLK") + ":EMBLEM.ASK";
    commands.push_back(loadReportExport("edited", "file-tevo-ask-load", edited, "file-tevo-ask-save", {edited},
                                        " (gimp-drawable-set-pixel drawable 5 7 1 #(15))"));
    const GimpRun gimp = runGimp(box, commands);
    ASSERT_EQ(gimp.run.exitCode, 0) << gimp.run.err;
    EXPECT_EQ((gimp.run.out + gimp.run.err).find("execution error"), std::string::npos) << gimp.run.out << gimp.run.err;

    std::vector<std::string> images;
    for (const std::string& m : gimp.messages)
        if (m.starts_with("image ")) images.push_back(m.substr(6));
    std::sort(images.begin(), images.end());
    EXPECT_EQ(images,
              (std::vector<std::string>{archive + ":BARS.ASK", archive + ":EMBLEM.ASK", archive + ":NIGHT.TG2"}));
    const std::map<std::string, Drawn> want = drawnByTevo(box, "BUNDLE.FLK");
    for (const char* member : {"EMBLEM.ASK", "BARS.ASK", "NIGHT.TG2"}) {
        SCOPED_TRACE(member);
        const Drawn& drawn = want.at(std::string(member) + ".png");
        const std::string report = std::string(member) + " 2 48 " + drawn.identity + " name=" + member;
        EXPECT_NE(std::find(gimp.messages.begin(), gimp.messages.end(), report), gimp.messages.end())
            << report << " is not among the messages:\n"
            << gimp.run.out << gimp.run.err;
    }
    // Each member exported with no edit: the archive as it was.
    EXPECT_EQ(box.readFile("BUNDLE.FLK"), bundle);

    // The edit is in tevo's picture, and nothing else changed.
    const std::map<std::string, Drawn> after = drawnByTevo(box, "EDITED.FLK");
    desktop_test::Picture expected = want.at("EMBLEM.ASK.png").picture;
    const std::size_t at = (7 * static_cast<std::size_t>(expected.width) + 5) * 3;
    const desktop_test::Picture& got = after.at("EMBLEM.ASK.png").picture;
    ASSERT_EQ(got.rgb.size(), expected.rgb.size());
    for (int c = 0; c < 3; ++c)
        expected.rgb[at + static_cast<std::size_t>(c)] = got.rgb[at + static_cast<std::size_t>(c)];
    EXPECT_EQ(desktop_test::difference(expected, got), "");
    EXPECT_NE(want.at("EMBLEM.ASK.png").picture.rgb, got.rgb) << "the edit is not in the picture";
    EXPECT_EQ(after.at("EMBLEM.ASK.png").identity, want.at("EMBLEM.ASK.png").identity);
    const std::vector<pack::ArchiveMember> before = membersOf(bundle);
    const std::vector<pack::ArchiveMember> members = membersOf(box.readFile("EDITED.FLK"));
    ASSERT_EQ(members.size(), before.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i].name, before[i].name);
        if (pack::memberShownName(members[i]) != "EMBLEM.ASK") {
            EXPECT_EQ(members[i].data, before[i].data);
        }
    }
}

TEST(GimpPlugin, RefusalsReachGimpAsErrors) {
    if (!haveGimp()) GTEST_SKIP() << "gimp-console-2.10 is not installed";
    e2e::Sandbox box;
    box.writeFile("TEXT.ASK", "This is a note, not a picture.\n");
    box.writeFile("LINES.ASK", e2e::readHostFile(e2e::sourcePath("samples/LINES.ASK")));
    const GimpRun gimp = runGimp(
        box, {"(file-tevo-ask-load RUN-NONINTERACTIVE \"" + box.path("TEXT.ASK") + "\" \"TEXT.ASK\")",
              // Seventeen colours do not fit.
              loadReportExport("grown", "file-tevo-ask-load", box.path("LINES.ASK"), "file-tevo-ask-save",
                               {box.path("GROWN.ASK")},
                               " (let ((map (make-vector 51 0))) (do ((i 0 (+ i 1))) ((= i 17)) (vector-set! map (* "
                               "3 i) (* 15 i))) (gimp-image-set-colormap image 51 map)) (gimp-drawable-set-pixel "
                               "drawable 0 0 1 #(16))")});
    const std::string said = gimp.run.out + gimp.run.err;
    EXPECT_NE(said.find("is no ASK picture"), std::string::npos) << said;
    EXPECT_NE(said.find("cannot be coded as ASK"), std::string::npos) << said;
    EXPECT_FALSE(box.exists("GROWN.ASK"));
}

}  // namespace
