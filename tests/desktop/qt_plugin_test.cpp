// The Qt image plug-in through QImageReader itself, in a small Qt program
// (tests/desktop/qt/) for each Qt it is built for, QT_PLUGIN_PATH pointing
// at the build: every sample and damaged file is an Indexed8 image with the
// pixels and the 16 palette entries of tevo's --png, a file that shows
// nothing is refused with its reason, and no hostile file ends the reader.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "desktop/desktop_cases.h"
#include "desktop/desktop_support.h"
#include "desktop/front_ends.h"
#include "desktop/indexed_picture.h"

namespace fs = std::filesystem;

namespace {

using desktop_test::Picture;
using desktop_test::qtMajors;
using desktop_test::QtRead;
using desktop_test::readWithQt;

// The text of a PNG file's tEXt chunk of key; "" without one.
std::string pngText(const std::string& path, const std::string& key) {
    const std::string bytes = e2e::readHostFile(path);
    const std::string chunk = "tEXt" + key + std::string(1, '\0');
    const std::size_t at = bytes.find(chunk);
    if (at == std::string::npos || at < 4) return "";
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])); };
    const std::uint32_t length = byte(at - 4) << 24 | byte(at - 3) << 16 | byte(at - 2) << 8 | byte(at - 1);
    return bytes.substr(at + chunk.size(), length - key.size() - 1);
}

// The PLTE entries of a PNG file, as "#RRGGBB".
std::string pngPalette(const std::string& path) {
    const std::string bytes = e2e::readHostFile(path);
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const auto byte = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i]));
        };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (bytes.compare(at + 4, 4, "PLTE") == 0 && at + 8 + length <= bytes.size()) {
            std::string palette;
            for (std::uint32_t i = 0; i + 2 < length; i += 3) {
                char entry[8];
                std::snprintf(entry, sizeof entry, "#%02X%02X%02X", byte(at + 8 + i), byte(at + 9 + i),
                              byte(at + 10 + i));
                if (!palette.empty()) palette += ',';
                palette += entry;
            }
            return palette;
        }
        at += 12 + length;
    }
    return "";
}

// The PNG tevo writes for name, and its palette.
struct TevoPng {
    std::string path;
    Picture picture;
    std::string palette;
    std::string identity;
};

TevoPng tevoPngOf(const e2e::Sandbox& box, const std::string& name) {
    // -C: each on a black screen, as the plug-in draws it, not on what the
    // last picture in the sandbox's machine left.
    const e2e::RunResult run = box.tevo({"--monitor=off", "-C", "--png=png-" + name, name});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    TevoPng png;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(box.path("png-" + name), ec)) {
        png.path = entry.path();
        png.picture = desktop_test::loadFile(entry.path());
        png.palette = pngPalette(entry.path());
        png.identity = pngText(entry.path(), "tevo:identity");
    }
    return png;
}

// Each picture read by each Qt, by name, is Indexed8 with tevo's palette,
// pixels and identity; read by its bytes alone, an ASK picture still is.
void expectReadAsTevoDraws(const std::vector<std::pair<std::string, std::string>>& files) {
    e2e::Sandbox box;
    std::vector<std::string> paths;
    std::vector<TevoPng> pngs;
    for (const auto& [name, bytes] : files) {
        box.writeFile(name, bytes);
        paths.push_back(box.path(name));
        pngs.push_back(tevoPngOf(box, name));
    }
    for (const std::string& major : qtMajors()) {
        SCOPED_TRACE("Qt " + major);
        for (const bool byContent : {false, true}) {
            SCOPED_TRACE(byContent ? "by content" : "by name");
            const std::string out = "qt" + major + (byContent ? "-content" : "-name");
            box.makeDirectory(out);
            std::vector<std::string> args{"--png=" + box.path(out)};
            if (byContent) args.insert(args.begin(), "--content");
            args.insert(args.end(), paths.begin(), paths.end());
            const QtRead read = readWithQt(major, args);
            ASSERT_EQ(read.lines.size(), files.size()) << read.run.out << read.run.err;
            for (std::size_t i = 0; i < files.size(); ++i) {
                const std::string& name = files[i].first;
                SCOPED_TRACE(name);
                const std::vector<std::string>& line = read.lines[i];
                const bool tg2 = name.ends_with(".TG2");
                const std::string& bytes = files[i].second;
                if (byContent && (tg2 || !desktop::looksLikeAsk(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                                bytes.size()))) {
                    // TG2 has no signature, and an NK header of an unlikely size is too weak a one.
                    EXPECT_EQ(line.at(1), "error");
                    continue;
                }
                ASSERT_EQ(line.size(), 9u) << read.run.out << read.run.err;
                EXPECT_EQ(line[1], "ok");
                EXPECT_EQ(line[2], tg2 ? "tg2" : "ask");
                EXPECT_EQ(line[5], "Indexed8");
                EXPECT_EQ(line[6], "16");
                EXPECT_EQ(line[7], pngs[i].palette);
                // A device of no name gives a name of none.
                std::string identity = pngs[i].identity;
                if (byContent) identity.erase(identity.find(" name=") + 6);
                EXPECT_EQ(line[8], identity);
                const std::string qtPng = box.path(out + "/" + std::to_string(i) + ".png");
                const Picture qt = desktop_test::loadFile(qtPng);
                EXPECT_EQ(desktop_test::difference(pngs[i].picture, qt), "");
                if (byContent) continue;
                // Qt's PNG writer keeps the identity (in a zTXt chunk): tevo-pack
                // codes that PNG as it codes tevo's own, in the original's variant
                // and place.
                const e2e::RunResult fromQt = box.run("tevo-pack", {"encode", qtPng, out + "-" + name});
                ASSERT_EQ(fromQt.exitCode, 0) << fromQt.err;
                ASSERT_EQ(box.run("tevo-pack", {"encode", pngs[i].path, "tevo-" + name}).exitCode, 0);
                EXPECT_EQ(box.readFile(out + "-" + name), box.readFile("tevo-" + name));
            }
        }
    }
}

TEST(QtPlugin, NamesItsFormatsAndMimeTypes) {
    ASSERT_FALSE(qtMajors().empty()) << "no Qt image plug-in was built";
    for (const std::string& major : qtMajors()) {
        SCOPED_TRACE("Qt " + major);
        const QtRead read = readWithQt(major, {"--formats"});
        ASSERT_EQ(read.run.exitCode, 0) << read.run.err;
        for (const char* name : {"\nask\n", "\ntg2\n", "\nimage/x-pc98-ask\n", "\nimage/x-pc98-tg2\n"})
            EXPECT_NE(("\n" + read.run.out).find(name), std::string::npos) << name << " in " << read.run.out;
    }
}

TEST(QtPlugin, SamplesAreIndexedWithTheirPngPixelsAndPalette) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const desktop_test::Sample& sample : desktop_test::samplePictures())
        files.emplace_back(sample.name, sample.bytes);
    expectReadAsTevoDraws(files);
}

TEST(QtPlugin, DamagedPicturesShowWhatTevoShows) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& c : desktop_test::damagedPictures()) files.emplace_back(c.name, c.bytes);
    expectReadAsTevoDraws(files);
}

TEST(QtPlugin, FilesThatShowNothingAreRefusedWithTheReason) {
    for (const auto& c : desktop_test::refusedFiles()) {
        SCOPED_TRACE(c.what);
        e2e::Sandbox box;
        box.writeFile(c.name, c.bytes);
        for (const std::string& major : qtMajors()) {
            SCOPED_TRACE("Qt " + major);
            const QtRead read = readWithQt(major, {box.path(c.name)});
            EXPECT_EQ(read.run.exitCode, 2);
            ASSERT_EQ(read.lines.size(), 1u) << read.run.out;
            EXPECT_EQ(read.lines[0].at(1), "error");
            if (c.code == GDK_PIXBUF_ERROR_UNKNOWN_TYPE) {
                // No ASK tag: the plug-in declines it, and Qt finds no other.
                EXPECT_EQ(read.lines[0].at(2), "Unsupported image format");
            } else {
                EXPECT_NE(read.run.err.find(c.message), std::string::npos) << read.run.err;
            }
        }
    }
}

// The fuzz targets' seeds and crashers (each as an ASK and a TG2 file) and
// every sample cut at many lengths: each read ends in a picture or an
// error, never in a crash.
TEST(QtPlugin, HostileFilesGiveAPictureOrAnError) {
    e2e::Sandbox box;
    std::vector<std::string> paths;
    auto add = [&](const std::string& stem, const std::string& bytes) {
        for (const char* extension : {".ASK", ".TG2"}) {
            box.writeFile(stem + extension, bytes);
            paths.push_back(box.path(stem + extension));
        }
    };
    int n = 0;
    // (Built by append: gcc 12 warns falsely about "X" + std::to_string.)
    auto stem = [&n](char letter) { return std::string(1, letter).append(std::to_string(n++)); };
    for (const char* root : {"tests/crashers", "fuzz/corpus"}) {
        std::error_code ec;
        for (const auto& target : fs::directory_iterator(e2e::sourcePath(root), ec)) {
            for (const auto& file : fs::directory_iterator(target.path(), ec))
                add(stem('F'), e2e::readHostFile(file.path()));
        }
    }
    ASSERT_GT(n, 10) << "the fuzz corpus was not found";
    for (const desktop_test::Sample& sample : desktop_test::samplePictures()) {
        for (std::size_t length : {0u, 1u, 2u, 5u, 6u, 39u, 40u, 41u, 47u, 48u, 49u, 100u, 1000u})
            add(stem('C'), sample.bytes.substr(0, length));
        for (std::size_t length = 997; length < sample.bytes.size(); length += 997)
            add(stem('C'), sample.bytes.substr(0, length));
    }
    for (const std::string& major : qtMajors()) {
        SCOPED_TRACE("Qt " + major);
        for (const bool byContent : {false, true}) {
            std::vector<std::string> args = paths;
            if (byContent) args.insert(args.begin(), "--content");
            const QtRead read = readWithQt(major, args);
            EXPECT_TRUE(read.run.exitCode == 0 || read.run.exitCode == 2) << read.run.exitCode << read.run.err;
            ASSERT_EQ(read.lines.size(), paths.size());
            for (const auto& line : read.lines) EXPECT_TRUE(line.at(1) == "ok" || line.at(1) == "error") << line.at(0);
        }
    }
}

}  // namespace
