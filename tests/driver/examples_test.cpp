// The documentation runs: every example command of README.md and of the
// manual pages (man/*.page) that starts one of the programs is run as
// written, in order, in a sandbox holding the samples and the few files the
// examples name, and must succeed. The commands that cannot run here are
// listed below with the reason, and a listed command the documents no
// longer hold fails too, so the list stays true.
#include "support/e2e.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The words that start an example command.
const std::vector<std::string> kPrograms = {
    "tevo",     "tevo-pack",           "tevo-monitor", "tevo-view", "magdsave", "build/bin/tevo", "ls", "printf",
    "parallel", "build/bin/tevo-pack", "convert",      "xdg-mime",  "gio"};

struct Exception {
    const char* command;
    const char* reason;
};

// Commands shown but not run, and why.
const Exception kExceptions[] = {
    {"tevo-monitor", "opens a window on a display"},
    {"tevo-view samples/*", "opens a window on a display"},
    {"gio open samples/LINES.ASK", "opens a window on a display"},
    {"tevo --png=out samples/LINES.ASK && gimp out/LINES.ASK.png", "edits the picture in GIMP, by hand"},
    {"tevo [options] file-or-pattern...", "a usage form, not a command"},
    {"tevo-monitor [--scale=N] [--aspect=1:1|4:3] [--fit] [--text=on|off]", "a usage form, not a command"},
    {"tevo-monitor --terminal[=symbols|sixels|kitty] [--text=on|off]", "a usage form, not a command"},
    {"tevo-monitor --snapshot=FILE.png [--text=on|off]", "a usage form, not a command"},
    {"tevo-view [--scale=N] [--aspect=1:1|4:3] [--fit] FILE...", "a usage form, not a command"},
    {"tevo-view --scale=1 samples/BUNDLE.FLK", "opens a window on a display"},
    {"tevo -I --png=out GAME.D88", "a disk image of the user's own (tests/image runs these on images it builds)"},
    {"tevo --list --json GAME.D88", "a disk image of the user's own (tests/image runs these on images it builds)"},
    {"tevo-pack image-put GAME.D88 BUNDLE.FLK --as='CG\\BUNDLE.FLK'",
     "a disk image of the user's own (tests/pack runs it on images it builds)"},
    {"xdg-mime query filetype samples/LINES.ASK",
     "asks the installed MIME database (tests_desktop asks a private one)"},
    {"gio info -a standard::content-type samples/BUNDLE.FLK",
     "asks the installed MIME database (tests_desktop asks a private one)"},
    {"gio mime image/x-pc98-ask", "asks the installed desktop entries (tests_desktop asks private ones)"},
};

// Commands that fail by design, with the exit status they show.
const std::map<std::string, int> kExpectedStatus = {
    {"tevo nosuch.ask pics/FAKE.ASK pics/CUT.FLK >/dev/null", 2},
};

struct Example {
    std::string where;    // FILE:LINE
    std::string command;  // as written, without its trailing comment
};

std::string withoutComment(const std::string& line) {
    // A comment begins at " # " (shell comments in the examples), never
    // inside quotes in these documents.
    std::size_t at = line.find("  #");
    std::string command = at == std::string::npos ? line : line.substr(0, at);
    while (!command.empty() && command.back() == ' ') command.pop_back();
    return command;
}

bool startsAProgram(const std::string& command) {
    const std::string first = command.substr(0, command.find(' '));
    return std::find(kPrograms.begin(), kPrograms.end(), first) != kPrograms.end();
}

// README.md: the lines of indented code blocks (four blanks, after a blank
// line or another such line); "$ " marks a command with its output after it.
// A page: every example line (two blanks).
std::vector<Example> examplesOf(const std::string& relative, bool page) {
    std::ifstream in(e2e::sourcePath(relative));
    std::vector<Example> found;
    bool inBlock = false, blankBefore = true;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const bool blank = line.find_first_not_of(' ') == std::string::npos;
        const std::size_t indent = page ? 2 : 4;
        const bool example = line.size() > indent && line.compare(0, indent, std::string(indent, ' ')) == 0 &&
                             line[indent] != ' ' && (page || inBlock || blankBefore);
        if (example) {
            inBlock = true;
            std::string command = withoutComment(line.substr(indent));
            if (command.starts_with("$ ")) command = command.substr(2);
            if (startsAProgram(command)) found.push_back({relative + ":" + std::to_string(number), command});
        } else if (!blank) {
            inBlock = false;
        }
        blankBefore = blank;
    }
    return found;
}

std::string pngOf(const e2e::Sandbox& box, const std::string& sample) {
    e2e::Sandbox scratch;
    scratch.writeFile(sample, e2e::readHostFile(e2e::sourcePath("samples/" + sample)));
    EXPECT_EQ(scratch.tevo({"--monitor=off", "--png=out", sample}).exitCode, 0);
    (void)box;
    return scratch.readFile("out/" + sample + ".png");
}

// The samples (in samples/ and beside it), and what the examples name.
void setUp(const e2e::Sandbox& box) {
    box.makeDirectory("samples");
    box.makeDirectory("home/pics");
    box.makeDirectory("home/extracted");
    box.makeDirectory("games/game1");
    box.makeDirectory("games/game2");
    box.makeDirectory("pics");
    for (const auto& entry : fs::directory_iterator(e2e::sourcePath("samples"))) {
        const std::string name = entry.path().filename();
        const std::string bytes = e2e::readHostFile(entry.path());
        box.writeFile("samples/" + name, bytes);
        box.writeFile(name, bytes);
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name.ends_with(".ASK")) box.writeFile("home/pics/" + lower, bytes);
    }
    box.writeFile("games/game1/CG01.ASK", e2e::readHostFile(e2e::sourcePath("samples/LINES.ASK")));
    box.writeFile("games/game2/CG01.ASK", e2e::readHostFile(e2e::sourcePath("samples/GRADIENT.ASK")));
    box.writeFile("pics/FAKE.ASK", "not a picture");
    box.writeFile("pics/CUT.FLK", e2e::readHostFile(e2e::sourcePath("samples/BUNDLE.FLK")).substr(0, 2000));
    box.writeFile("READ.ME", "a member that is no picture\n");
    box.writeFile("new.ask", e2e::readHostFile(e2e::sourcePath("samples/GRADIENT.ASK")));
    box.writeFile("other.ask", e2e::readHostFile(e2e::sourcePath("samples/LINES.ASK")));
    box.writeFile("small.png", pngOf(box, "LINES.ASK"));
    box.writeFile("portrait.png", pngOf(box, "PORTRAIT.TG2"));
    box.writeFile("in.png", pngOf(box, "TESTCARD.ASK"));
    // The programs as the README names them from the source tree.
    fs::create_directories(box.path("build"));
    fs::create_directory_symlink(TEVO_BIN_DIR, box.path("build/bin"));
    // A machine that shows a picture, for magdsave.
    EXPECT_EQ(box.tevo({"--monitor=off", "samples/PORTRAIT.TG2"}).exitCode, 0);
}

bool haveCommand(const std::string& name) {
    testkit::Options o;
    o.argv = {"sh", "-c", "command -v " + name};
    o.nullInput = true;
    return testkit::run(o).exitCode == 0;
}

}  // namespace

TEST(Documentation, EveryExampleCommandRunsAsWritten) {
    std::vector<std::pair<std::string, std::vector<Example>>> documents = {
        {"README.md", examplesOf("README.md", false)}};
    for (const auto& entry : fs::directory_iterator(e2e::sourcePath("man"))) {
        if (entry.path().extension() != ".page") continue;
        const std::string relative = "man/" + entry.path().filename().string();
        documents.emplace_back(relative, examplesOf(relative, true));
    }
    std::map<std::string, bool> exceptionSeen;
    for (const Exception& e : kExceptions) exceptionSeen[e.command] = false;
    int run = 0;
    for (const auto& [document, examples] : documents) {
        SCOPED_TRACE(document);
        e2e::Sandbox box;  // one a document: its commands run in order, as a reader would
        setUp(box);
        for (const Example& example : examples) {
            if (exceptionSeen.count(example.command)) {
                exceptionSeen[example.command] = true;
                continue;
            }
            if (example.command.starts_with("parallel ") && !haveCommand("parallel")) continue;
            testkit::Options o;
            o.argv = {"sh", "-c", example.command};
            o.nullInput = true;
            o.workingDirectory = box.dir();
            o.env = e2e::childEnvironment(box.machineFile());
            o.env.emplace_back("HOME", box.path("home"));
            o.env.emplace_back("PATH", std::string(TEVO_BIN_DIR) + ":" + std::getenv("PATH"));
            o.timeoutMs = 60000;
            const testkit::Result r = testkit::run(o);
            const auto expected = kExpectedStatus.find(example.command);
            EXPECT_EQ(r.exitCode, expected == kExpectedStatus.end() ? 0 : expected->second)
                << example.where << ": " << example.command << "\n"
                << r.out.substr(0, 2000) << r.err.substr(0, 2000);
            ++run;
        }
    }
    EXPECT_GE(run, 30);
    for (const auto& [command, seen] : exceptionSeen) EXPECT_TRUE(seen) << "no document shows: " << command;
}
