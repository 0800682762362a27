// The picture identity in every form it takes, field for field, for every
// sample and every picture member of the bundle: the text chunk of the PNG
// tevo --png writes, libtevo's struct, Pillow's info["tevo"], the text of
// the image Qt reads through the plug-in, and the GIMP plug-in's parasite.
// The texts are read with the one strict parser; the struct and the dict
// field by field, without it.
#include <filesystem>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/front_ends.h"
#include "lib/tevo.h"
#include "samples/sample_support.h"
#include "state/identity.h"
#include "support/process.h"

namespace {

// An identity's fields, named as in the text form, in its order.
using Fields = std::vector<std::pair<std::string, std::string>>;

// One shape for the palettes of all three sources. Plain ints take both the C fields and the JSON
// numbers, and suit %X below.
struct Rgb {
    int red, green, blue;
};

// The text, struct and dict readers all end here, so equal identities give equal strings however
// their source held them. The pairs are compared in order, and the test at the end picks out
// places 2, 3, 4 and 6 and expects seven in all: a change of order or number must be made there
// too.
Fields fields(int version, const std::string& kind, const std::string& variant, int left, int top,
              const std::vector<Rgb>& palette, const std::string& name) {
    std::string registers;
    for (const Rgb& c : palette) {
        char entry[16];
        // A channel from 0 to 15 takes one hex digit, and the comma goes before each entry but the
        // first: {0,0,0} and {15,10,3} give "000,FA3".
        std::snprintf(entry, sizeof entry, "%s%X%X%X", registers.empty() ? "" : ",", c.red, c.green, c.blue);
        registers += entry;
    }
    return {{"version", std::to_string(version)},
            {"kind", kind},
            {"variant", variant},
            {"left", std::to_string(left)},
            {"top", std::to_string(top)},
            {"palette", registers},
            {"name", name}};
}

// A text the parser refuses becomes a single pair holding the reason and the text. It cannot equal
// a full set of seven, so the failed comparison prints why.
Fields fieldsOfText(const std::string& text) {
    PictureIdentity id;
    std::string why;
    if (parseIdentity(text, id, why) != 0) return {{"refused", why + ": " + text}};
    std::vector<Rgb> palette;
    for (const PaletteEntry& e : id.palette) palette.push_back({e.red, e.green, e.blue});
    return fields(id.version, id.kind == PictureKind::Tg2 ? "tg2" : "ask", identityVariantName(id.type), id.left,
                  id.top, palette, id.name);
}

// The result holds copies as strings, so the caller may free the picture straight afterwards. A
// kind that is neither TG2 nor ASK becomes "other" and shows up as a difference instead of passing
// for "ask".
Fields fieldsOfStruct(const tevo_identity& id) {
    std::vector<Rgb> palette;
    for (const tevo_colour& c : id.palette) palette.push_back({c.red, c.green, c.blue});
    const std::string kind = id.kind == TEVO_KIND_TG2 ? "tg2" : id.kind == TEVO_KIND_ASK ? "ask" : "other";
    return fields(id.version, kind, tevo_variant_name(id.variant), id.left, id.top, palette, id.name);
}

// at() throws on an absent key and the conversions throw on a wrong JSON type, so a dict of
// another shape fails the test rather than giving default values.
Fields fieldsOfDict(const nlohmann::json& id) {
    std::vector<Rgb> palette;
    for (const auto& c : id.at("palette")) palette.push_back({c.at(0), c.at(1), c.at(2)});
    return fields(id.at("version"), id.at("kind"), id.at("variant"), id.at("left"), id.at("top"), palette,
                  id.at("name"));
}

// The script in addPillow repeats these names and the table of expected places lists them with the
// members, so the three change together. Files and members share one set of table keys: a name may
// stand in only one of the two lists.
const char* const kFiles[] = {"GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2"};
const char* const kMembers[] = {"EMBLEM.ASK", "BARS.ASK", "NIGHT.TG2"};

// Each source's identity as each front end gives it: source -> form -> fields.
using Table = std::map<std::string, std::map<std::string, Fields>>;

// Has to run for the test to have its reference: the other forms are compared with this one. A
// failed ASSERT here, as in the other helpers, leaves the helper only, and the test body goes on.
void addPngChunks(const e2e::Sandbox& box, Table& table) {
    for (const char* file : kFiles) {
        ASSERT_EQ(box.tevo({"--monitor=off", "-C", "--png=png", file}).exitCode, 0);
        table[file]["tevo --png"] =
            fieldsOfText(samples::pngText(box.path(std::string("png/") + file + ".png"), kIdentityKey));
    }
    // One run writes the pictures of the whole bundle, into a directory named after it.
    ASSERT_EQ(box.tevo({"--monitor=off", "-C", "--png=png", "BUNDLE.FLK"}).exitCode, 0);
    for (const char* member : kMembers) {
        table[member]["tevo --png"] =
            fieldsOfText(samples::pngText(box.path(std::string("png/BUNDLE.FLK/") + member + ".png"), kIdentityKey));
    }
}

void addLibtevo(const e2e::Sandbox& box, Table& table) {
    tevo_error error;
    for (const char* file : kFiles) {
        const std::string bytes = box.readFile(file);
        // Bytes in memory have no file name, so it is passed along; the test expects it back as
        // the identity's name.
        tevo_picture* picture = tevo_decode(bytes.data(), bytes.size(), TEVO_KIND_AUTO, file, nullptr, 0, &error);
        ASSERT_NE(picture, nullptr) << error.message;
        table[file]["libtevo"] = fieldsOfStruct(picture->identity);
        tevo_picture_free(picture);
    }
    const std::string bundle = box.readFile("BUNDLE.FLK");
    tevo_archive* archive = tevo_archive_open(bundle.data(), bundle.size(), &error);
    ASSERT_NE(archive, nullptr) << error.message;
    // One screen serves all the members, decoded in archive order, and is freed after the last of
    // them.
    tevo_screen* screen = tevo_screen_new(&error);
    for (std::size_t i = 0; i < tevo_archive_count(archive); ++i) {
        tevo_picture* picture = tevo_archive_decode(archive, i, screen, 0, &error);
        // A picture member that failed to decode would be passed over here too, but its row would
        // then have no "libtevo" form, which the test reports.
        if (!picture) continue;  // READ.ME
        table[tevo_archive_member(archive, i)->name]["libtevo"] = fieldsOfStruct(picture->identity);
        tevo_picture_free(picture);
    }
    tevo_screen_free(screen);
    tevo_archive_free(archive);
}

void addPillow(const e2e::Sandbox& box, Table& table) {
    box.writeFile("identities.py", R"(
import json, PIL.Image, tevo.pillow
for name in ["GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2"]:
    print(json.dumps([name, PIL.Image.open(name).info["tevo"]]))
for member in tevo.pillow.iter_archive("BUNDLE.FLK"):
    if member.image:
        print(json.dumps([member.name, member.image.info["tevo"]]))
)");
    // The script opens the samples by relative name, so it must run in the sandbox. Each output
    // line is parsed as a JSON pair of name and dict, so it may print nothing else to standard
    // output.
    testkit::Options o;
    o.argv = {TEVO_PYTHON, "identities.py"};
    o.workingDirectory = box.dir();
    o.env = {{"PYTHONPATH", TEVO_PYTHON_PACKAGE_DIR}, {"PYTHONDONTWRITEBYTECODE", "1"}};
    // A sanitized library loaded into an ordinary interpreter needs the sanitizer runtime in place
    // first. Leak detection is off because what the interpreter still holds at exit would count as
    // leaks.
    if (*TEVO_SANITIZER_PRELOAD) {
        o.env.emplace_back("LD_PRELOAD", TEVO_SANITIZER_PRELOAD);
        o.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    }
    const testkit::Result run = testkit::run(o);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json entry = nlohmann::json::parse(line);
        table[entry.at(0)]["Pillow"] = fieldsOfDict(entry.at(1));
    }
}

// The members as files of their own (Qt reads files, not members): the
// identity does not depend on the screen a picture is drawn on.
void addQt(const e2e::Sandbox& box, Table& table) {
    ASSERT_EQ(box.run("tevo-pack", {"extract", "BUNDLE.FLK", "members"}).exitCode, 0);
    std::vector<std::string> sources, paths;
    // Source and path are pushed together, so index i means the same picture in both lists and in
    // the lines the reader prints.
    for (const char* file : kFiles) sources.push_back(file), paths.push_back(box.path(file));
    for (const char* member : kMembers)
        sources.push_back(member), paths.push_back(box.path(std::string("members/") + member));
    for (const std::string& major : desktop_test::qtMajors()) {
        const desktop_test::QtRead read = desktop_test::readWithQt(major, paths);
        ASSERT_EQ(read.lines.size(), sources.size()) << read.run.out << read.run.err;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // A picture's line has nine fields with the identity last, at index 8; an error line
            // has three and stops here, with the reader's output shown.
            ASSERT_EQ(read.lines[i].size(), 9u) << read.run.out << read.run.err;
            table[sources[i]]["Qt " + major] = fieldsOfText(read.lines[i][8]);
        }
    }
}

void addGimp(const e2e::Sandbox& box, Table& table) {
    std::vector<std::string> commands;
    const auto report = [&](const std::string& source, const std::string& path, bool tg2) {
        // Builds one Script-Fu command. The inner car takes the image out of the loader's result
        // list, the next one the parasite out of its list, and caddr the third part of (name flags
        // data), which is the identity text.
        commands.push_back("(let ((image (car (" + std::string(tg2 ? "file-tevo-tg2-load" : "file-tevo-ask-load") +
                           " RUN-NONINTERACTIVE \"" + path + "\" \"" + path +
                           "\")))) (gimp-message (string-append \"TEVO " + source +
                           "\t\" (caddr (car (gimp-image-get-parasite image \"tevo-identity\"))))))");
    };
    // The load procedure is named outright, so the extension has to choose it.
    for (const char* file : kFiles) report(file, box.path(file), std::string(file).ends_with(".TG2"));
    for (const char* member : kMembers)
        report(member, box.path("BUNDLE.FLK") + ":" + member, std::string(member).ends_with(".TG2"));
    const desktop_test::GimpRun gimp = desktop_test::runGimp(box, commands);
    ASSERT_EQ(gimp.run.exitCode, 0) << gimp.run.err;
    for (const std::string& message : gimp.messages) {
        // Messages without a tab are not reports and are passed over. What precedes the first tab
        // becomes the table key, so it must be the bare source name or the table gains a row and
        // the size check fails.
        const std::size_t tab = message.find('\t');
        if (tab != std::string::npos) table[message.substr(0, tab)]["GIMP"] = fieldsOfText(message.substr(tab + 1));
    }
}

TEST(Identity, EveryFrontEndCarriesTheSameFields) {
    e2e::Sandbox box;
    for (const char* file : kFiles)
        box.writeFile(file, e2e::readHostFile(e2e::sourcePath(std::string("samples/") + file)));
    box.writeFile("BUNDLE.FLK", e2e::readHostFile(e2e::sourcePath("samples/BUNDLE.FLK")));
    Table table;
    addPngChunks(box, table);
    addLibtevo(box, table);
    addPillow(box, table);
    addQt(box, table);
    std::vector<std::string> forms = {"libtevo", "Pillow"};
    for (const std::string& major : desktop_test::qtMajors()) forms.push_back("Qt " + major);
    // Two forms are fixed, so three means at least one Qt.
    ASSERT_GE(forms.size(), 3u) << "no Qt image plug-in was built";
    if (desktop_test::haveGimp()) {
        addGimp(box, table);
        forms.push_back("GIMP");
    } else {
        std::printf("gimp-console-2.10 is not installed: the GIMP parasite is not compared\n");
    }
    // The place and variant the samples were made with, so that forms that
    // agree on something else still fail.
    const std::map<std::string, std::string> placed = {
        {"GRADIENT.ASK", "PD1 0,0"}, {"LINES.ASK", "PD2 80,40"},    {"TESTCARD.ASK", "NK 0,0"},
        {"PORTRAIT.TG2", "TG2 0,0"}, {"EMBLEM.ASK", "PD3 224,100"}, {"BARS.ASK", "NK 0,0"},
        {"NIGHT.TG2", "TG2 0,0"},
    };
    // Four files and three members make seven rows. A stray or absent source is caught here,
    // before the lookups by name below.
    ASSERT_EQ(table.size(), placed.size());
    for (const auto& [source, row] : table) {
        SCOPED_TRACE(source);
        const Fields& png = row.at("tevo --png");
        // A refused text has just one pair, and its value, printed here, is the parser's reason.
        ASSERT_EQ(png.size(), 7u) << png.at(0).second;
        // Variant, left and top are joined as in the list above: "PD2", "80" and "40" give "PD2
        // 80,40".
        EXPECT_EQ(png[2].second + " " + png[3].second + "," + png[4].second, placed.at(source));
        EXPECT_EQ(png[6].second, source);
        for (const std::string& form : forms) {
            // Checked first because at() would throw on an absent form without saying which front
            // end it was.
            ASSERT_TRUE(row.contains(form)) << form << " gave nothing";
            EXPECT_EQ(row.at(form), png) << form;
        }
    }
}

}  // namespace
