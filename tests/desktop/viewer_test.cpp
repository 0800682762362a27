// tevo-view as the desktop opens it: gio open on each kind of file runs
// the opener of tevo.desktop, a window that shows the picture as the
// machine would, its name in the title; keys go through an archive.
#include "desktop_support.h"
#include "monitor/monitor_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using monitor_test::Image;
using monitor_test::waitFor;

// An upper limit, not a delay: each wait ends as soon as its condition holds, so a large value
// costs time only when something fails.
constexpr int kPatienceMs = 10000;

// Returns the bytes of the sample, ready for writeFile, and not its path.
std::string sample(const std::string& name) { return e2e::readHostFile(e2e::sourcePath("samples/" + name)); }

// Gives each test its own sandbox and its own X display, and an environment that points every tool
// and viewer at them. The helpers look at the viewer only from outside, through its window, title
// and pixels.
class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        // Where CI is set a missing tool is a failure, so that these tests cannot drop out there
        // unnoticed; elsewhere they are skipped.
        for (const char* tool : {"Xvfb", "xdotool", "import", "xprop", "xwininfo", "gio"}) {
            if (monitor_test::haveTool(tool)) continue;
            if (std::getenv("CI")) FAIL() << tool << " is not installed";
            GTEST_SKIP() << tool << " is not installed";
        }
        // 1024 x 768: the window opens at scale 1.
        if (!display_.start(box_.path("xvfb.log"), "1024x768x24")) GTEST_SKIP() << "Xvfb does not start";
        // Comes after the display has started, since its name is known only then. The empty
        // WAYLAND_DISPLAY hides a Wayland session of the host, so the window opens on the display
        // that is searched and photographed.
        env_ = desktop_test::childEnvironment(desktop_test::world().dataDir, desktop_test::world().loadersCache);
        env_["DISPLAY"] = display_.name;
        env_["WAYLAND_DISPLAY"] = "";
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT can leave its window open. A key may arrive
        // before a window is ready for it, so Escape is sent again after each second in which some
        // window remains.
        waitFor(
            [&] {
                for (const std::string& w : windows()) tool({"xdotool", "windowfocus", "--sync", w, "key", "Escape"});
                return waitFor([&] { return windows().empty(); }, 1000);
            },
            kPatienceMs);
    }

    std::string tool(const std::vector<std::string>& argv) { return monitor_test::runTool(argv, env_, kPatienceMs); }
    // tevo-view's windows (its title is UTF-8, so found by its class).
    std::vector<std::string> windows() {
        // The pattern is anchored at both ends, so a class that merely contains the name is not
        // found. One id is read per word of output, and no match gives an empty list.
        std::istringstream in(tool({"xdotool", "search", "--class", "^tevo-view$"}));
        std::vector<std::string> found;
        for (std::string id; in >> id;) found.push_back(id);
        return found;
    }
    std::string titleOf(const std::string& window) {
        // xprop prints the title in quotes after the property's name. The text from the first
        // quote to the last is taken, so for X = "ab" the quotes are at 4 and 7 and the length is
        // 7 - 4 - 1 = 2. A window that has gone has no quoted title and gives an empty string.
        const std::string line = tool({"xprop", "-id", window, "_NET_WM_NAME"});
        const std::size_t quote = line.find('"');
        return quote == std::string::npos ? std::string() : line.substr(quote + 1, line.rfind('"') - quote - 1);
    }
    // The screen tevo leaves on a fresh machine after drawing file alone,
    // as the monitor's snapshot shows it without the text layer.
    Image machineScreenAfter(const std::string& file) {
        e2e::Sandbox fresh;
        // Only the extension is kept, so members/EMBLEM.ASK becomes PIC.ASK; file must therefore
        // contain a dot. The new sandbox keeps pictures drawn earlier off this screen.
        fresh.writeFile("PIC" + file.substr(file.rfind('.')), box_.readFile(file));
        EXPECT_EQ(fresh.tevo({"--monitor=off", "PIC" + file.substr(file.rfind('.'))}).exitCode, 0);
        // The snapshot shows what the run before it left, so both programs use the same sandbox,
        // in this order.
        EXPECT_EQ(fresh.run("tevo-monitor", {"--snapshot=" + fresh.path("s.png"), "--text=off"}).exitCode, 0);
        Image image;
        // EXPECT, because ASSERT returns without a value and cannot stand in a function that
        // returns an Image.
        EXPECT_TRUE(monitor_test::readPng(fresh.path("s.png"), image));
        return image;
    }
    // Pixels of the window that differ from the screen (at scale 1); -1
    // when there is no screenshot.
    long differences(const std::string& window, const Image& expected) {
        std::istringstream info(tool({"xwininfo", "-id", window}));
        int x = -1, y = -1, width = 0;
        for (std::string line; std::getline(info, line);) {
            // Takes the number after the first colon when the line holds the label: "Width: 640"
            // sets 640. The search minds case, so "Border width:" does not overwrite it.
            auto number = [&](const char* label, int& value) {
                if (line.find(label) != std::string::npos) value = std::atoi(line.c_str() + line.find(':') + 1);
            };
            number("Absolute upper-left X:", x);
            number("Absolute upper-left Y:", y);
            number("Width:", width);
        }
        Image screen;
        tool({"import", "-window", "root", box_.path("screen.png")});
        // A width of 640 is what scale 1 means here; at another scale pixels could not be compared
        // one to one. The -1 is not 0, so a caller that waits for 0 simply tries again.
        if (width != 640 || x < 0 || !monitor_test::readPng(box_.path("screen.png"), screen)) return -1;
        long differing = 0;
        // The screenshot is of the whole display, so the window's corner is added on that side
        // only.
        for (int py = 0; py < 400; ++py) {
            for (int px = 0; px < 640; ++px) differing += screen.at(x + px, y + py) != expected.at(px, py);
        }
        return differing;
    }

    // Declared first and so destroyed last, after the display whose log file lies in it.
    e2e::Sandbox box_;
    monitor_test::VirtualDisplay display_;
    std::map<std::string, std::string> env_;
};

TEST_F(Viewer, GioOpenShowsEachKindInAWindow) {
    box_.writeFile("GRADIENT.ASK", sample("GRADIENT.ASK"));
    box_.writeFile("portrait.tg2", sample("PORTRAIT.TG2"));
    box_.writeFile("BUNDLE.FLK", sample("BUNDLE.FLK"));
    box_.makeDirectory("members");
    e2e::RunOptions inMembers;
    inMembers.workingDirectory = box_.path("members");
    // Unpacks the archive with tevo itself, which gives the single pictures that the viewer's view
    // of each member is compared with.
    ASSERT_EQ(box_.tevo({"--monitor=off", "-X", "../BUNDLE.FLK"}, inMembers).exitCode, 0);
    const struct {
        const char* file;
        const char* title;
        std::string expected;  // the picture the window shows first
    } cases[] = {
        {"GRADIENT.ASK", "GRADIENT.ASK (1/1) - tevo-view", "GRADIENT.ASK"},
        {"portrait.tg2", "portrait.tg2 (1/1) - tevo-view", "portrait.tg2"},
        {"BUNDLE.FLK", "BUNDLE.FLK:EMBLEM.ASK (1/3) - tevo-view", "members/EMBLEM.ASK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Into a log file: the viewer it starts keeps gio's output open.
        monitor_test::Background open;
        monitor_test::startBackground(open, {"gio", "open", box_.path(c.file)}, env_, box_.dir(), box_.path("gio.log"));
        // Success means only that gio has handed the file over; the viewer goes on running, and
        // its window is waited for separately.
        EXPECT_EQ(open.wait(kPatienceMs), 0) << box_.readFile("gio.log");
        std::string window;
        ASSERT_TRUE(waitFor(
            [&] {
                window.clear();
                for (const std::string& found : windows()) {
                    // Only the end of the title is compared, so a folder in front of the file's
                    // name does no harm.
                    if (titleOf(found).ends_with(c.title)) window = found;
                }
                return !window.empty();
            },
            kPatienceMs))
            << titleOf(window);
        const Image expected = machineScreenAfter(c.expected);
        long differing = -1;
        // The count is kept outside the lambda so that the message can give the last one; -1 there
        // means there was no usable screenshot.
        EXPECT_TRUE(waitFor([&] { return (differing = differences(window, expected)) == 0; }, kPatienceMs))
            << differing << " pixels differ";
        if (std::string(c.file) == "BUNDLE.FLK") {
            // Through the archive's pictures: READ.ME is none of them.
            tool({"xdotool", "windowfocus", "--sync", window, "key", "Right"});
            EXPECT_TRUE(waitFor([&] { return titleOf(window).ends_with("BUNDLE.FLK:BARS.ASK (2/3) - tevo-view"); },
                                kPatienceMs))
                << titleOf(window);
            tool({"xdotool", "windowfocus", "--sync", window, "key", "End"});
            EXPECT_TRUE(waitFor([&] { return titleOf(window).ends_with("BUNDLE.FLK:NIGHT.TG2 (3/3) - tevo-view"); },
                                kPatienceMs))
                << titleOf(window);
            // The title can change before the picture is drawn, so the pixels are waited for too.
            // The expected screen is made anew in each try.
            EXPECT_TRUE(waitFor([&] { return differences(window, machineScreenAfter("members/NIGHT.TG2")) == 0; },
                                kPatienceMs));
            tool({"xdotool", "windowfocus", "--sync", window, "key", "Home"});
            EXPECT_TRUE(waitFor([&] { return titleOf(window).ends_with("(1/3) - tevo-view"); }, kPatienceMs));
        }
        // The window must be gone before the next case, because windows() finds every viewer on
        // the display.
        EXPECT_TRUE(waitFor(
            [&] {
                tool({"xdotool", "windowfocus", "--sync", window, "key", "Escape"});
                return waitFor([&] { return windows().empty(); }, 1000);
            },
            kPatienceMs));
    }
}

// Several files in one window, and what cannot be shown named in the title
// or on standard error; no picture at all is an error.
TEST_F(Viewer, GoesThroughSeveralFilesAndNamesWhatFails) {
    box_.writeFile("LINES.ASK", sample("LINES.ASK"));
    // Its extension is accepted and only its contents fail, so it keeps a place in the count.
    // notes.txt is turned away by its name, which is why three arguments give 1/2 and 2/2.
    box_.writeFile("BAD.ASK", "not a picture");
    box_.writeFile("notes.txt", "text");
    monitor_test::Background viewer;
    std::map<std::string, std::string> env = env_;
    // Started directly and not through gio, so the wait below gets the viewer's own exit code. The
    // bare names resolve because the box is the working folder.
    monitor_test::startBackground(viewer, {e2e::binPath("tevo-view"), "LINES.ASK", "notes.txt", "BAD.ASK"}, env,
                                  box_.dir(), box_.path("viewer.log"));
    std::string window;
    ASSERT_TRUE(waitFor(
        [&] {
            std::vector<std::string> found = windows();
            if (!found.empty()) window = found[0];
            return !found.empty();
        },
        kPatienceMs));
    EXPECT_TRUE(waitFor([&] { return titleOf(window) == "LINES.ASK (1/2) - tevo-view"; }, kPatienceMs))
        << titleOf(window);
    tool({"xdotool", "windowfocus", "--sync", window, "key", "space"});
    EXPECT_TRUE(waitFor([&] { return titleOf(window).starts_with("BAD.ASK (2/2): not an ASK picture"); }, kPatienceMs))
        << titleOf(window);
    tool({"xdotool", "windowfocus", "--sync", window, "key", "q"});
    // Still 0 although two files failed, since one picture could be shown. The log is read only
    // after this wait, when it is complete.
    EXPECT_EQ(viewer.wait(kPatienceMs), 0);
    EXPECT_NE(box_.readFile("viewer.log").find("tevo-view: notes.txt: not a kind of file tevo-view shows"),
              std::string::npos)
        << box_.readFile("viewer.log");

    e2e::RunOptions withDisplay;
    // A working display is given so that the failure can only come from having nothing to show.
    withDisplay.env["DISPLAY"] = display_.name;
    const e2e::RunResult nothing = box_.run("tevo-view", {"notes.txt"}, withDisplay);
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_NE(nothing.err.find("tevo-view: nothing to show"), std::string::npos);
}

}  // namespace
