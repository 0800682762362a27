// KDE's image viewer, for real: Gwenview opens a sample through the Qt
// image plug-in of the build on a virtual X display, in a D-Bus session of
// its own, and the screen shows the picture pixel for pixel as tevo's --png
// has it (at 100 %: Gwenview does not enlarge a picture smaller than its
// view). Skipped where Gwenview is not installed.
#include <filesystem>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include "desktop/desktop_support.h"
#include "monitor/monitor_support.h"

namespace {

using monitor_test::Image;

// Where picture lies whole in screen; false when it is nowhere.
bool findPicture(const Image& screen, const Image& picture, int& atX, int& atY) {
    for (int y = 0; y + picture.height <= screen.height; ++y) {
        for (int x = 0; x + picture.width <= screen.width; ++x) {
            bool same = true;
            for (int py = 0; same && py < picture.height; ++py) {
                for (int px = 0; same && px < picture.width; ++px)
                    same = screen.at(x + px, y + py) == picture.at(px, py);
            }
            if (same) {
                atX = x;
                atY = y;
                return true;
            }
        }
    }
    return false;
}

TEST(Gwenview, ShowsSamplesPixelForPixel) {
    for (const char* tool : {"gwenview", "Xvfb", "dbus-run-session", "import", "setsid"}) {
        if (!monitor_test::haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // Gwenview does not come up with the sanitizer runtimes preloaded; the
    // sanitized plug-in is read by the sanitized Qt readers instead.
    if (!std::string(TEVO_SANITIZER_PRELOAD).empty()) GTEST_SKIP() << "not in a sanitizer build";
    for (const char* name : {"LINES.ASK", "PORTRAIT.TG2"}) {
        SCOPED_TRACE(name);
        e2e::Sandbox box;
        box.writeFile(name, e2e::readHostFile(e2e::sourcePath(std::string("samples/") + name)));
        ASSERT_EQ(box.tevo({"--monitor=off", "--png=png", name}).exitCode, 0);
        Image png;
        ASSERT_TRUE(monitor_test::readPng(box.path(std::string("png/") + name + ".png"), png));

        monitor_test::VirtualDisplay display;
        ASSERT_TRUE(display.start(box.path("xvfb.log"), "1600x1000x24"));
        for (const char* dir : {"home", "config", "cache", "data", "run"}) box.makeDirectory(dir);
        chmod(box.path("run").c_str(), 0700);
        const desktop_test::DesktopWorld& world = desktop_test::world();
        const std::map<std::string, std::string> env{
            {"DISPLAY", display.name},
            {"HOME", box.path("home")},
            {"XDG_CONFIG_HOME", box.path("config")},
            {"XDG_CACHE_HOME", box.path("cache")},
            {"XDG_DATA_HOME", box.path("data")},
            {"XDG_RUNTIME_DIR", box.path("run")},
            // The MIME types, by which Gwenview takes a file for an image.
            {"XDG_DATA_DIRS", world.dataDir + ":/usr/share"},
            {"QT_PLUGIN_PATH", std::string(TEVO_BUILD_DIR) + "/qt5-plugins"},
            {"QT_QPA_PLATFORM", "xcb"},
            {"LC_ALL", "C.UTF-8"},
            {"ASAN_OPTIONS", "detect_leaks=0"},
        };
        // A session of its own, so that the D-Bus daemon goes with it.
        monitor_test::Background viewer;
        monitor_test::startBackground(
            viewer,
            {"setsid", "dbus-run-session", "--", "gwenview", "-qwindowgeometry", "1500x950+0+0", box.path(name)}, env,
            box.dir(), box.path("gwenview.log"));
        bool found = false;
        int x = 0, y = 0;
        const std::string shot = box.path("screen.png");
        monitor_test::waitFor(
            [&] {
                monitor_test::runTool({"import", "-window", "root", shot}, {{"DISPLAY", display.name}}, 10000);
                Image screen;
                found = monitor_test::readPng(shot, screen) && findPicture(screen, png, x, y);
                return found || viewer.poll() >= 0;
            },
            90000);
        kill(-viewer.pid, SIGKILL);
        viewer.stop();
        EXPECT_TRUE(found) << "the picture is not on the screen " << shot << "; Gwenview said:\n"
                           << box.readFile("gwenview.log");
        if (found) std::printf("%s shown at %d,%d\n", name, x, y);
    }
}

}  // namespace
