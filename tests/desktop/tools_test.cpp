// The desktop's own tools on the installed pieces: the thumbnailer entry,
// the MIME types, "Open with", and cmake --install into a prefix.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "desktop/desktop_support.h"

namespace fs = std::filesystem;

namespace {

using desktop_test::Picture;

// Gives a path in the source tree, not the bytes; callers that need the contents pass it on to
// readHostFile.
std::string sample(const std::string& name) { return e2e::sourcePath("samples/" + name); }

// The Exec line of the thumbnailer entry with its fields filled in.
std::vector<std::string> thumbnailerCommand(const std::string& entryFile, int size, const std::string& input,
                                            const std::string& output) {
    std::ifstream in(entryFile);
    std::string line;
    // Stops with the first Exec line still in line. The entry must have one, because the text
    // after these five characters is what gets split below.
    while (std::getline(in, line) && !line.starts_with("Exec=")) {
    }
    std::vector<std::string> argv;
    // The split is on white space alone and knows no quoting, so an argument with a space in it
    // would come out as two words.
    std::istringstream words(line.substr(5));
    for (std::string word; words >> word;) {
        if (word == "%s")
            word = std::to_string(size);
        else if (word == "%u")
            word = "file://" + input;
        else if (word == "%o")
            word = output;
        argv.push_back(word);
    }
    return argv;
}

// Mean difference a channel between two pictures of one size.
double meanDifference(const Picture& a, const Picture& b) {
    // The loop runs over a's bytes and uses the same index in b, so b must be at least as long.
    // Bytes 10, 20, 30 against 12, 20, 26 give (2 + 0 + 4) / 3 = 2. An empty a gives 255, the
    // largest difference of an 8-bit channel, so that a missing picture does not count as a match.
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return a.rgb.empty() ? 255 : sum / static_cast<double>(a.rgb.size());
}

// One thumbnail per module, made by the command of the thumbnailer entry:
// the size the desktop asks for and the picture scaled down.
void expectThumbnails(const std::map<std::string, std::string>& env) {
    // The longer side takes the 128 asked for: the width of the first picture, the height of the
    // second.
    const struct {
        const char* name;
        int width, height;
    } cases[] = {{"TESTCARD.ASK", 128, 80}, {"PORTRAIT.TG2", 102, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Sandbox box;
        // The entry is read from the source tree for the installed prefix too; what differs
        // between the two callers is env, which names the data folder and the loaders cache.
        const std::vector<std::string> argv = thumbnailerCommand(e2e::sourcePath("src/desktop/tevo.thumbnailer"), 128,
                                                                 sample(c.name), box.path("thumb.png"));
        // An Exec line of another shape ends here instead of being run half understood. A failed
        // ASSERT leaves only this function, so the calling test goes on after it.
        ASSERT_EQ(argv.size(), 5u);
        const e2e::RunResult run = desktop_test::runTool(argv, env);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Picture thumbnail = desktop_test::loadFile(box.path("thumb.png"));
        ASSERT_TRUE(thumbnail.ok) << thumbnail.message;
        EXPECT_EQ(thumbnail.width, c.width);
        EXPECT_EQ(thumbnail.height, c.height);
        // Against tevo's PNG scaled down: scaling filters differ a little, a
        // wrong picture (or wrong colours) a lot.
        box.writeFile(c.name, e2e::readHostFile(sample(c.name)));
        // The reference takes the thumbnail's own size, which gives both pictures the same number
        // of bytes, as meanDifference needs. The sample was copied into the box because tevoPng is
        // given the box and a name in it.
        const Picture reference =
            desktop_test::scaledPicture(desktop_test::tevoPng(box, c.name), thumbnail.width, thumbnail.height);
        // The bound is strict and in channel steps of 0 to 255: being off by 3 in every channel
        // passes, by 4 fails.
        EXPECT_LT(meanDifference(reference, thumbnail), 4.0);
    }
}

TEST(Thumbnailer, EntryMakesThumbnailsOfBothKinds) {
    const desktop_test::DesktopWorld& world = desktop_test::world();
    expectThumbnails(desktop_test::childEnvironment(world.dataDir, world.loadersCache));
}

TEST(MimeTypes, FilesGetTheirTypes) {
    const desktop_test::DesktopWorld& world = desktop_test::world();
    const auto env = desktop_test::childEnvironment(world.dataDir, world.loadersCache);
    e2e::Sandbox box;
    // Read once for two names; the lower-case one shows that the case of the extension does not
    // matter.
    const std::string tg2 = e2e::readHostFile(sample("PORTRAIT.TG2"));
    const struct {
        std::string name;
        std::string bytes;
        const char* type;
    } cases[] = {
        {"GRADIENT.ASK", e2e::readHostFile(sample("GRADIENT.ASK")), "image/x-pc98-ask"},
        {"LINES.ASK", e2e::readHostFile(sample("LINES.ASK")), "image/x-pc98-ask"},
        {"TESTCARD.ASK", e2e::readHostFile(sample("TESTCARD.ASK")), "image/x-pc98-ask"},
        {"PORTRAIT.TG2", tg2, "image/x-pc98-tg2"},
        {"BUNDLE.FLK", e2e::readHostFile(sample("BUNDLE.FLK")), "application/x-pc98-flk"},
        {"night.tg2", tg2, "image/x-pc98-tg2"},
        // No name to go by: the header's magic.
        {"gradient", e2e::readHostFile(sample("GRADIENT.ASK")), "image/x-pc98-ask"},
        {"lines", e2e::readHostFile(sample("LINES.ASK")), "image/x-pc98-ask"},
        {"testcard", e2e::readHostFile(sample("TESTCARD.ASK")), "image/x-pc98-ask"},
        // Two letters NK alone are not taken for a picture.
        {"notes", "NKeep this list short.\n", "text/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.writeFile(c.name, c.bytes);
        // Two separate lookups of the same file. This one prints the type and nothing else, so the
        // whole output is compared.
        const e2e::RunResult xdg = desktop_test::runTool({"xdg-mime", "query", "filetype", box.path(c.name)}, env);
        EXPECT_EQ(xdg.exitCode, 0) << xdg.err;
        EXPECT_EQ(xdg.out, std::string(c.type) + "\n");
        const e2e::RunResult gio =
            desktop_test::runTool({"gio", "info", "-a", "standard::content-type", box.path(c.name)}, env);
        // gio prints other lines around the attribute, so the text is searched for. The line break
        // at its end keeps a longer type that merely begins the same from matching.
        EXPECT_NE(gio.out.find(std::string("standard::content-type: ") + c.type + "\n"), std::string::npos) << gio.out;
    }
}

TEST(DesktopEntries, AreValidAndTevoOpensEachType) {
    const desktop_test::DesktopWorld& world = desktop_test::world();
    const auto env = desktop_test::childEnvironment(world.dataDir, world.loadersCache);
    for (const char* entry : {"tevo.desktop", "tevo-monitor.desktop"}) {
        const e2e::RunResult valid =
            desktop_test::runTool({"desktop-file-validate", e2e::sourcePath(std::string("src/desktop/") + entry)});
        EXPECT_EQ(valid.exitCode, 0) << entry;
        // The validator can print warnings and still exit with 0, so its silence is checked as
        // well.
        EXPECT_EQ(valid.out + valid.err, "") << entry;
    }
    for (const char* type : {"image/x-pc98-ask", "image/x-pc98-tg2", "application/x-pc98-flk"}) {
        SCOPED_TRACE(type);
        const e2e::RunResult run = desktop_test::runTool({"gio", "mime", type}, env);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // This is gio's English message with its curly quotes, so the check depends on the
        // language the child's environment selects. Ending on the entry's name tells tevo.desktop
        // from tevo-monitor.desktop.
        EXPECT_NE(run.out.find("Default application for \u201c" + std::string(type) + "\u201d: tevo.desktop\n"),
                  std::string::npos)
            << run.out;
    }
}

TEST(Install, PrefixHoldsEveryPieceWhereTheToolsLook) {
    e2e::Sandbox box;
    const std::string prefix = box.path("prefix");
    // Installing does not build anything, so the build folder has to be complete already.
    // Everything below reads the prefix, hence the ASSERT on the result.
    const e2e::RunResult install = desktop_test::runTool({"cmake", "--install", TEVO_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.err;
    const std::string moduleDir = prefix + "/" + TEVO_PIXBUF_INSTALL_MODULEDIR;
    // EXPECT rather than ASSERT, so one run names every file that is missing.
    for (const std::string& file :
         {moduleDir + "/libpixbufloader-pc98-ask.so", moduleDir + "/libpixbufloader-pc98-tg2.so",
          prefix + "/share/mime/packages/tevo-pictures.xml", prefix + "/share/thumbnailers/tevo.thumbnailer",
          prefix + "/share/applications/tevo.desktop", prefix + "/share/applications/tevo-monitor.desktop"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    // The two cache commands, for this prefix, and the thumbnailer on it.
    const e2e::RunResult mime = desktop_test::runTool({"update-mime-database", prefix + "/share/mime"});
    ASSERT_EQ(mime.exitCode, 0) << mime.err;
    // The cache is written beside the prefix, not in it, and an empty result means it could not be
    // made.
    const std::string cache = desktop_test::makeLoadersCache(moduleDir, box.path("loaders.cache"));
    ASSERT_FALSE(cache.empty());
    expectThumbnails(desktop_test::childEnvironment(prefix + "/share", cache));
#ifdef TEVO_GIMP_PLUGINDIR
    // The GIMP plug-in in a folder of its name under GIMP's plug-ins.
    const fs::path gimpPlugin = prefix + "/" + TEVO_GIMP_PLUGINDIR + "/tevo/tevo";
    // The execute bit matters because GIMP starts a plug-in as a program of its own.
    EXPECT_TRUE(fs::is_regular_file(gimpPlugin) &&
                (fs::status(gimpPlugin).permissions() & fs::perms::owner_exec) != fs::perms::none)
        << gimpPlugin;
#endif
    // The Qt image plug-in in each Qt's plugins/imageformats, read from there.
    std::vector<std::pair<const char*, std::string>> qtPluginDirs;
#ifdef TEVO_QT5_PLUGINDIR
    qtPluginDirs.emplace_back("5", prefix + "/" + TEVO_QT5_PLUGINDIR);
#endif
#ifdef TEVO_QT6_PLUGINDIR
    qtPluginDirs.emplace_back("6", prefix + "/" + TEVO_QT6_PLUGINDIR);
#endif
    // With neither Qt folder defined the list is empty and nothing is checked here. Otherwise each
    // version has its own reader: major 5 runs qt5-read.
    for (const auto& [major, dir] : qtPluginDirs) {
        SCOPED_TRACE(std::string("Qt ") + major);
        EXPECT_TRUE(fs::is_regular_file(dir + "/imageformats/libqtevo.so"));
        // Qt looks for imageformats below the folder in QT_PLUGIN_PATH, so dir is passed without
        // it. In a build with AddressSanitizer a leak report at exit would spoil the exit code, so
        // leak detection is off.
        const e2e::RunResult read = desktop_test::runTool(
            {e2e::binPath(std::string("qt") + major + "-read"), sample("LINES.ASK"), sample("PORTRAIT.TG2")},
            {{"QT_PLUGIN_PATH", dir}, {"ASAN_OPTIONS", "detect_leaks=0"}});
        EXPECT_EQ(read.exitCode, 0) << read.out << read.err;
    }
}

}  // namespace
