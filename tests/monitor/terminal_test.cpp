// The screen in a terminal: tevo --view=terminal and tevo-monitor
// --terminal on a pseudo-terminal of a fixed size, their output decoded
// back (symbol cells, sixels through ImageMagick, kitty's pixels) and
// compared with the monitor's snapshot.
#include "machine/machine.h"
#include "monitor_support.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/ioctl.h>
#include <termios.h>

namespace {

using monitor_test::Image;
using monitor_test::waitFor;

constexpr int kPatienceMs = 10000;

// A program on a pseudo-terminal of 80 x 24 cells of 10 x 20 pixels; what
// it writes is gathered in output.
struct PtyProgram {
    unsigned short rows = 24, columns = 80, widthPixels = 800, heightPixels = 480;  // the terminal's size
    std::unique_ptr<testkit::Process> process;
    pid_t pid = -1;
    int master = -1;
    std::string output;

    void start(const std::vector<std::string>& argv, const e2e::Sandbox& box,
               const std::map<std::string, std::string>& env = {}) {
        testkit::Options o;
        o.argv = argv;
        o.terminal = true;
        o.terminalRows = rows;
        o.terminalColumns = columns;
        o.terminalWidthPixels = widthPixels;
        o.terminalHeightPixels = heightPixels;
        o.workingDirectory = box.dir();
        o.env = e2e::childEnvironment(box.machineFile());
        o.env.emplace_back("TERM", "xterm-256color");
        for (const auto& [k, v] : env) o.env.emplace_back(k, v);
        process = std::make_unique<testkit::Process>(o);
        pid = process->pid();
        master = process->terminal();
    }
    // Gathers output until done() holds for it; false after timeoutMs or
    // once the program has closed the terminal.
    bool readUntil(const std::function<bool(const std::string&)>& done, int timeoutMs = kPatienceMs) {
        auto end = monitor_test::Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done(output)) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - monitor_test::Clock::now()).count());
            pollfd p{master, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) <= 0) return false;
            char buffer[65536];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return done(output);
            output.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Reads until the program has written nothing for quietMs.
    void readUntilQuiet(int quietMs = 300) {
        for (std::size_t before = output.size() + 1; output.size() != before;) {
            before = output.size();
            readUntil([&](const std::string& out) { return out.size() > before; }, quietMs);
        }
    }
    // The exit status once the program ends (its output read to the end);
    // -1 when it runs on (it is then killed).
    int wait() {
        readUntil([](const std::string&) { return false; });
        return process->wait(kPatienceMs);
    }
};

// A picture of blocks 40 pixels wide and 100 lines tall, one colour each:
// plane p set where bit p of the block's colour is.
const std::string kBlocks = monitor_test::encodeTg2([](int p, int column, int line) {
    int colour = (column / 5 + line / 100 * 3 + 1) % 16;
    return colour >> p & 1 ? 0xFF : 0x00;
});

Image snapshotOf(const e2e::Sandbox& box, const std::vector<std::string>& options = {"--text=off"}) {
    std::vector<std::string> args{"--snapshot=" + box.path("snapshot.png")};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(box.run("tevo-monitor", args).exitCode, 0);
    Image image;
    EXPECT_TRUE(monitor_test::readPng(box.path("snapshot.png"), image));
    return image;
}

bool near(std::uint32_t a, std::uint32_t b, int slack) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > slack) return false;
    }
    return true;
}

// The colour of a screen area when it has one colour only.
std::optional<std::uint32_t> uniformColour(const Image& screen, int x0, int y0, int x1, int y1) {
    x0 = std::clamp(x0, 0, 639), x1 = std::clamp(x1, x0 + 1, 640);
    y0 = std::clamp(y0, 0, 399), y1 = std::clamp(y1, y0 + 1, 400);
    std::uint32_t colour = screen.at(x0, y0);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (screen.at(x, y) != colour) return std::nullopt;
        }
    }
    return colour;
}

// --- symbols: cells of 24-bit colours ---

// One cell: the colours it shows (the one that covers it, or both of a
// block split in two), empty when the default colours show.
struct Cell {
    std::vector<std::uint32_t> shown;
};

// The image rows of symbols at the start of text: SGR sequences and one
// character a cell, rows ended by a newline; the first row without a
// colour ends it.
std::vector<std::vector<Cell>> parseSymbols(const std::string& text) {
    std::vector<std::vector<Cell>> rows;
    std::vector<Cell> row;
    std::optional<std::uint32_t> fg, bg;
    bool inverse = false;
    bool coloured = false;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = text.find_first_of("ABCDEFGHJKSTfhlmsu", i + 2);
            if (end == std::string::npos) break;
            if (text[end] == 'm') {
                std::vector<int> p;
                std::string params = text.substr(i + 2, end - i - 2);
                for (std::size_t s = 0; s <= params.size();) {
                    std::size_t semi = params.find(';', s);
                    if (semi == std::string::npos) semi = params.size();
                    p.push_back(std::atoi(params.substr(s, semi - s).c_str()));
                    s = semi + 1;
                }
                for (std::size_t k = 0; k < p.size(); ++k) {
                    auto rgb = [&] { return static_cast<std::uint32_t>(p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4]); };
                    if (p[k] == 0)
                        fg.reset(), bg.reset(), inverse = false;
                    else if (p[k] == 7)
                        inverse = true;
                    else if (p[k] == 27)
                        inverse = false;
                    else if (p[k] == 39)
                        fg.reset();
                    else if (p[k] == 49)
                        bg.reset();
                    else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                        (p[k] == 38 ? fg : bg) = rgb();
                        coloured = true;
                        k += 4;
                    }
                }
            }
            i = end + 1;
            continue;
        }
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '\n') {
            if (!coloured) break;
            rows.push_back(row);
            row.clear();
            coloured = false;
            ++i;
            continue;
        }
        std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        std::string character = text.substr(i, length);
        i += length;
        std::optional<std::uint32_t> front = inverse ? bg : fg;
        std::optional<std::uint32_t> back = inverse ? fg : bg;
        Cell cell;
        auto show = [&](const std::optional<std::uint32_t>& colour) {
            if (colour) cell.shown.push_back(*colour);
        };
        if (character == " ")
            show(back);
        else if (character == "\u2588")
            show(front);
        else
            show(front), show(back);
        row.push_back(cell);
    }
    if (!row.empty() && coloured) rows.push_back(row);
    return rows;
}

// Cells whose area of the screen has one colour must show that colour: the
// number that do not (-1 when too few cells could be compared).
long symbolMismatches(const std::vector<std::vector<Cell>>& rows, const Image& screen) {
    if (rows.empty() || rows[0].empty()) return -1;
    const int columns = static_cast<int>(rows[0].size());
    const int height = static_cast<int>(rows.size());
    long compared = 0, mismatches = 0;
    for (int r = 0; r < height; ++r) {
        if (static_cast<int>(rows[r].size()) != columns) return -1;
        for (int c = 0; c < columns; ++c) {
            auto colour = uniformColour(screen, c * 640 / columns, r * 400 / height, (c + 1) * 640 / columns,
                                        (r + 1) * 400 / height);
            if (!colour) continue;
            ++compared;
            const Cell& cell = rows[r][c];
            bool ok = !cell.shown.empty();
            for (std::uint32_t shown : cell.shown) ok = ok && near(shown, *colour, 6);
            mismatches += !ok;
        }
    }
    return compared * 2 >= static_cast<long>(columns) * height ? mismatches : -1;
}

// The text after the name line of the picture.
std::string afterNameLine(const std::string& output, const std::string& name) {
    std::size_t at = output.find("\"" + name + "\"\r\n");
    return at == std::string::npos ? std::string() : output.substr(at + name.size() + 4);
}

TEST(TerminalView, SymbolsShowTheScreensColoursAfterEachPictureAndBeforeTheWait) {
    e2e::Sandbox box;
    box.writeFile("BLOCKS.TG2", kBlocks);
    box.writeFile("A.TG2", monitor_test::kPictureA);
    PtyProgram tevo;
    tevo.start({e2e::binPath("tevo"), "--monitor=off", "--view=terminal:symbols", "-K", "BLOCKS.TG2", "A.TG2"}, box);
    // Drawn before tevo waits: the key that lets it go on comes after.
    ASSERT_TRUE(tevo.readUntil([](const std::string& out) {
        return !parseSymbols(afterNameLine(out, "BLOCKS.TG2")).empty();
    })) << testing::PrintToString(tevo.output);
    tevo.readUntilQuiet();
    std::string first = afterNameLine(tevo.output, "BLOCKS.TG2");
    EXPECT_EQ(first.find("\"A.TG2\""), std::string::npos) << "the second picture came before a key";
    const Image blocks = snapshotOf(box);
    tevo.type(" ");
    ASSERT_TRUE(
        tevo.readUntil([](const std::string& out) { return !parseSymbols(afterNameLine(out, "A.TG2")).empty(); }));
    tevo.readUntilQuiet();
    tevo.type(" ");
    EXPECT_EQ(tevo.wait(), 0);

    std::vector<std::vector<Cell>> rows = parseSymbols(first);
    ASSERT_FALSE(rows.empty());
    // The whole width at the screen's shape, one line kept for tevo's own.
    const double columns = static_cast<double>(rows[0].size());
    EXPECT_LE(rows.size(), 23u);
    EXPECT_NEAR(columns * 10 / (static_cast<double>(rows.size()) * 20), 1.6, 0.05);
    EXPECT_EQ(symbolMismatches(rows, blocks), 0);
    // The second picture drawn below its own name line.
    EXPECT_GT(parseSymbols(afterNameLine(tevo.output, "A.TG2")).size(), 20u);
}

// --- pictures: sixels and kitty's ---

// The part of text from the first start to the end that follows it.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
    std::size_t a = text.find(start);
    if (a == std::string::npos) return {};
    std::size_t b = text.find(end, a + start.size());
    return b == std::string::npos ? std::string() : text.substr(a, b + end.size() - a);
}

std::string base64Decode(const std::string& text) {
    auto value = [](char c) {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0) continue;
        bits = bits << 6 | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>(bits >> count & 0xFF);
        }
    }
    return out;
}

// Kitty's image: the chunks "ESC _ G keys ; base64 ESC \" put together.
bool decodeKitty(const std::string& output, Image& image) {
    std::string pixels;
    std::map<std::string, int> keys;
    for (std::size_t at = output.find("\x1b_G"); at != std::string::npos; at = output.find("\x1b_G", at + 1)) {
        std::size_t end = output.find("\x1b\\", at);
        if (end == std::string::npos) return false;
        std::string chunk = output.substr(at + 3, end - at - 3);
        std::size_t semi = chunk.find(';');
        std::string control = chunk.substr(0, semi);
        for (std::size_t s = 0; s < control.size();) {
            std::size_t comma = control.find(',', s);
            if (comma == std::string::npos) comma = control.size();
            std::string pair = control.substr(s, comma - s);
            std::size_t eq = pair.find('=');
            if (eq != std::string::npos && pair.substr(eq + 1).find_first_not_of("0123456789") == std::string::npos) {
                keys[pair.substr(0, eq)] = std::atoi(pair.c_str() + eq + 1);
            }
            s = comma + 1;
        }
        // Each chunk is whole base64 of its own.
        if (semi != std::string::npos) pixels += base64Decode(chunk.substr(semi + 1));
    }
    int channels = keys["f"] == 24 ? 3 : keys["f"] == 32 ? 4 : 0;
    image.width = keys["s"];
    image.height = keys["v"];
    if (channels == 0 || keys.count("o") || image.width <= 0 ||
        pixels.size() != static_cast<std::size_t>(image.width) * image.height * channels) {
        return false;
    }
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        auto byte = [&](int k) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(pixels[i * channels + k]));
        };
        image.pixels[i] = byte(0) << 16 | byte(1) << 8 | byte(2);
    }
    return true;
}

// The drawn image against the screen: at every third pixel whose place on
// the screen lies in a one-coloured area, the same colour. The number that
// differ, -1 when too few could be compared.
long pictureMismatches(const Image& drawn, const Image& screen) {
    long compared = 0, mismatches = 0;
    for (int y = 1; y < drawn.height; y += 3) {
        for (int x = 1; x < drawn.width; x += 3) {
            int sx = (2 * x + 1) * 640 / (2 * drawn.width);
            int sy = (2 * y + 1) * 400 / (2 * drawn.height);
            auto colour = uniformColour(screen, sx - 3, sy - 3, sx + 4, sy + 4);
            if (!colour) continue;
            ++compared;
            mismatches += !near(drawn.at(x, y), *colour, 8);
        }
    }
    return compared * 18 >= static_cast<long>(drawn.width) * drawn.height ? mismatches : -1;
}

TEST(TerminalView, SixelsAndKittysPicturesDecodeToTheScreen) {
    for (const char* graphics : {"sixels", "kitty"}) {
        SCOPED_TRACE(graphics);
        e2e::Sandbox box;
        box.writeFile("BLOCKS.TG2", kBlocks);
        PtyProgram tevo;
        tevo.start({e2e::binPath("tevo"), "--monitor=off", std::string("--view=terminal:") + graphics, "BLOCKS.TG2"},
                   box);
        EXPECT_EQ(tevo.wait(), 0) << testing::PrintToString(tevo.output);
        Image drawn;
        if (std::string(graphics) == "sixels") {
            std::string sixels = between(tevo.output, "\x1bP", "\x1b\\");
            ASSERT_FALSE(sixels.empty()) << testing::PrintToString(tevo.output.substr(0, 300));
            box.writeFile("drawn.six", sixels);
            int code = -1;
            monitor_test::runTool({"convert", box.path("drawn.six"), box.path("drawn.png")}, {}, kPatienceMs, &code);
            ASSERT_EQ(code, 0);
            ASSERT_TRUE(monitor_test::readPng(box.path("drawn.png"), drawn));
        } else {
            ASSERT_TRUE(decodeKitty(tevo.output, drawn)) << testing::PrintToString(tevo.output.substr(0, 300));
        }
        // As wide as the terminal's 800 pixels allow with 22 of its 24 rows
        // of 20 pixels (the name line above, one line below), at the
        // screen's shape.
        EXPECT_LE(drawn.width, 800);
        EXPECT_LE(drawn.height, 440);
        EXPECT_GE(drawn.height, 420);
        EXPECT_NEAR(static_cast<double>(drawn.width) / drawn.height, 1.6, 0.05);
        EXPECT_EQ(pictureMismatches(drawn, snapshotOf(box)), 0);
    }
}

TEST(TerminalView, NothingIsDrawnIntoAPipeOrAFile) {
    e2e::Sandbox box;
    box.writeFile("BLOCKS.TG2", kBlocks);
    for (const char* graphics : {"terminal", "terminal:symbols", "terminal:sixels", "terminal:kitty"}) {
        SCOPED_TRACE(graphics);
        const std::string view = std::string("--view=") + graphics;
        e2e::RunResult piped = box.tevo({"--monitor=off", view, "BLOCKS.TG2"});
        EXPECT_EQ(piped.exitCode, 0);
        EXPECT_EQ(piped.out, "\"BLOCKS.TG2\"\n");
        int code = -1;
        monitor_test::runTool({"sh", "-c", "cd \"$1\" && \"$0\" --monitor=off " + view + " BLOCKS.TG2 >out.txt",
                               e2e::binPath("tevo"), box.dir()},
                              {{"TEVO_MACHINE", box.machineFile()}}, kPatienceMs, &code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(box.readFile("out.txt"), "\"BLOCKS.TG2\"\n");
    }
    e2e::RunResult bad = box.tevo({"--view=window", "BLOCKS.TG2"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("--view=terminal"), std::string::npos) << bad.err;
}

// --- tevo-monitor --terminal ---

// The last whole frame the monitor drew: from a cursor-home to the erase
// below the image, the last row given a newline as the others have.
std::string lastFrame(const std::string& output) {
    std::size_t end = output.rfind("\x1b[J");
    std::size_t at = end == std::string::npos ? end : output.rfind("\x1b[H", end);
    if (at == std::string::npos) return {};
    return output.substr(at + 3, end - at - 3) + "\n";
}

TEST(MonitorTerminal, ShowsTheMachineLiveAndTakesItsKeys) {
    e2e::Sandbox box;
    box.writeFile("BLOCKS.TG2", kBlocks);
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);
    PtyProgram monitor;
    monitor.start({e2e::binPath("tevo-monitor"), "--terminal=symbols"}, box);
    ASSERT_TRUE(waitFor([&] { return monitor_test::monitorPidOf(box.machine()) == monitor.pid; }, kPatienceMs))
        << testing::PrintToString(monitor.output);

    // A picture drawn by tevo appears, and the text layer (tevo's name line)
    // below it as characters: block symbols cannot carry letters.
    ASSERT_EQ(box.tevo({"--monitor=off", "BLOCKS.TG2"}).exitCode, 0);
    const Image withoutText = snapshotOf(box, {"--text=off"});
    auto textOf = [](const std::string& out) {
        std::size_t end = out.rfind("\x1b[J");
        return end == std::string::npos ? std::string() : out.substr(end);
    };
    auto shows = [&](bool text) {
        return monitor.readUntil([&](const std::string& out) {
            const bool named = textOf(out).find("\"BLOCKS.TG2\"") != std::string::npos;
            return symbolMismatches(parseSymbols(lastFrame(out)), withoutText) == 0 && named == text;
        });
    };
    EXPECT_TRUE(shows(true)) << testing::PrintToString(textOf(monitor.output));

    // F10 hides the text layer; keys go to the machine as the window's do.
    monitor.type("\x1b[21~");
    EXPECT_TRUE(shows(false));
    monitor.type("x\x7f\x1b[A\x1b[D\x03\xc3\xa9");
    EXPECT_TRUE(
        waitFor([&] { return monitor_test::keyboardBufferOf(box.machine()) == "x\x08\x0B\x08\x03?"; }, kPatienceMs))
        << testing::PrintToString(monitor_test::keyboardBufferOf(box.machine()));

    // Ctrl-] closes it and gives the machine up; the terminal is as before.
    monitor.type("\x1d");
    EXPECT_EQ(monitor.wait(), 0);
    EXPECT_EQ(monitor_test::monitorPidOf(box.machine()), 0);
    EXPECT_NE(monitor.output.rfind("\x1b[?1049l"), std::string::npos);
}

// A terminal closed under it (an SSH connection dropped): the monitor ends
// and frees the machine for the next one.
TEST(MonitorTerminal, EndsWhenItsTerminalGoesAway) {
    e2e::Sandbox box;
    PtyProgram monitor;
    monitor.start({e2e::binPath("tevo-monitor"), "--terminal=symbols"}, box);
    ASSERT_TRUE(waitFor([&] { return monitor_test::monitorPidOf(box.machine()) == monitor.pid; }, kPatienceMs));
    close(monitor.master);
    monitor.master = -1;
    int status = 0;
    EXPECT_TRUE(waitFor([&] { return waitpid(monitor.pid, &status, WNOHANG) == monitor.pid; }, kPatienceMs));
    monitor.pid = -1;
    EXPECT_EQ(monitor_test::monitorPidOf(box.machine()), 0);
}

TEST(MonitorTerminal, NeedsATerminalAndLeavesTheMachineFreeWithout) {
    e2e::Sandbox box;
    e2e::RunResult r = box.run("tevo-monitor", {"--terminal"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("needs a terminal"), std::string::npos) << r.err;
    EXPECT_EQ(monitor_test::monitorPidOf(box.machine()), 0);
    EXPECT_EQ(box.run("tevo-monitor", {"--terminal=ascii"}).exitCode, 1);
}

// --- in a real terminal emulator: tmux ---

// A tmux server of the test's own, its one pane of the size given running
// a command; what the pane shows, as text.
class Tmux {
public:
    Tmux(const e2e::Sandbox& box, int columns, int rows, const std::string& command)
        : socket_("tevo-test-" + std::to_string(getpid()) + "-" + std::to_string(columns)) {
        run({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y",
             std::to_string(rows), "-c", box.dir(),
             "TERM=xterm-256color TEVO_MACHINE='" + box.machineFile() + "' LC_ALL=C.UTF-8 " + command + "; sleep 60"});
    }
    ~Tmux() { run({"tmux", "-L", socket_, "kill-server"}); }
    std::string pane() { return run({"tmux", "-L", socket_, "capture-pane", "-p"}); }
    void keys(const std::string& keys) { run({"tmux", "-L", socket_, "send-keys", keys}); }

private:
    static std::string run(const std::vector<std::string>& argv) {
        testkit::Options o;
        o.argv = argv;
        o.nullInput = true;
        o.timeoutMs = 10000;
        return testkit::run(o).out;
    }
    std::string socket_;
};

bool haveTmux() { return monitor_test::haveTool("tmux"); }

// tevo -K --view=terminal keeps the picture's name line and -I lines in
// sight with the picture, at 80 x 24 and 200 x 60.
TEST(TerminalView, KeepsTheNameLineInSightInTmux) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    e2e::Sandbox box;
    box.writeFile("BLOCKS.TG2", kBlocks);
    box.writeFile("A.TG2", monitor_test::kPictureA);
    for (auto [columns, rows] : {std::pair{80, 24}, std::pair{200, 60}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        Tmux tmux(box, columns, rows,
                  e2e::binPath("tevo") + " --monitor=off -K -I --view=terminal:symbols BLOCKS.TG2 A.TG2");
        std::string pane;
        EXPECT_TRUE(waitFor([&] { return (pane = tmux.pane()).find("Size     :") != std::string::npos; }, kPatienceMs))
            << pane;
        EXPECT_EQ(pane.find("\"BLOCKS.TG2\"\nType     : TG2\nSize     : 320 * 400\n"), 0u) << pane;
        // A key typed before the wait is emptied away with the type-ahead.
        EXPECT_TRUE(waitFor(
            [&] {
                tmux.keys("Space");
                return waitFor([&] { return (pane = tmux.pane()).find("\"A.TG2\"") != std::string::npos; }, 500);
            },
            kPatienceMs))
            << pane;
        EXPECT_NE(pane.find("\"A.TG2\"\nType     : TG2\n"), std::string::npos) << pane;
    }
}

// tevo-monitor --terminal shows the text screen as characters one can read.
TEST(MonitorTerminal, ShowsTheTextScreenAsCharactersInTmux) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    e2e::Sandbox box;
    box.writeFile("BLOCKS.TG2", kBlocks);
    ASSERT_EQ(box.tevo({"--monitor=off", "-I", "BLOCKS.TG2", "nosuch"}).exitCode, 2);
    Tmux tmux(box, 100, 40, e2e::binPath("tevo-monitor") + " --terminal=symbols");
    std::string pane;
    EXPECT_TRUE(
        waitFor([&] { return (pane = tmux.pane()).find("Size     : 320 * 400") != std::string::npos; }, kPatienceMs))
        << pane;
    EXPECT_NE(pane.find("\"BLOCKS.TG2\"\nType     : TG2\nSize     : 320 * 400\n"), std::string::npos) << pane;
    EXPECT_NE(pane.find("\"NOSUCH.*\" : ファイルがみつかりません。"), std::string::npos) << pane;
    tmux.keys("C-]");
}

// --- hostile and changing terminals ---

// Sizes no terminal has, but a pty may say: 65535 x 65535 cells, cells of
// 65535 pixels. Both views draw at a bounded size (no allocation of
// gigabytes for libchafa, no abort in glib) and give the terminal back.
struct HostileSize {
    unsigned short rows, columns, widthPixels, heightPixels;
};
constexpr HostileSize kHostileSizes[] = {
    {65535, 65535, 0, 0},
    {1, 1, 65535, 65535},
    {65535, 65535, 65535, 65535},
    {2, 65535, 65535, 2},
};

TEST(HostileTerminal, AnySizeDrawsBoundedAndGivesTheTerminalBack) {
    e2e::Sandbox box;
    box.writeFile("BLOCKS.TG2", kBlocks);
    for (const HostileSize& size : kHostileSizes) {
        for (const char* mode : {"symbols", "sixels", "kitty"}) {
            const std::string what = std::string(mode) + " at " + std::to_string(size.columns) + "x" +
                                     std::to_string(size.rows) + " cells, " + std::to_string(size.widthPixels) + "x" +
                                     std::to_string(size.heightPixels) + " pixels";
            testkit::Options o =
                box.command("tevo", {"--monitor=off", std::string("--view=terminal:") + mode, "BLOCKS.TG2"});
            o.terminal = true;
            o.closeInput = true;
            o.terminalRows = size.rows;
            o.terminalColumns = size.columns;
            o.terminalWidthPixels = size.widthPixels;
            o.terminalHeightPixels = size.heightPixels;
            o.timeoutMs = 20000;
            const testkit::Result r = testkit::run(o);
            EXPECT_EQ(r.exitCode, 0) << "tevo " << what;
            EXPECT_TRUE(r.terminalRestored) << "tevo " << what;
            EXPECT_LT(r.out.size(), 64u << 20) << "tevo " << what;

            PtyProgram monitor;
            monitor.rows = size.rows;
            monitor.columns = size.columns;
            monitor.widthPixels = size.widthPixels;
            monitor.heightPixels = size.heightPixels;
            monitor.start({e2e::binPath("tevo-monitor"), std::string("--terminal=") + mode}, box);
            // Drawing a few screens' worth of cells takes a while on a loaded
            // machine: the wait only tells a hang from a slow draw.
            EXPECT_TRUE(monitor.readUntil(
                [](const std::string& out) { return out.find("\x1b[J") != std::string::npos; }, 60000))
                << "tevo-monitor " << what;
            monitor.type("\x1d");
            EXPECT_EQ(monitor.wait(), 0) << "tevo-monitor " << what;
            EXPECT_NE(monitor.output.rfind("\x1b[?1049l"), std::string::npos) << "tevo-monitor " << what;
        }
    }
}

// A fault in the monitor (here an abort, as glib's) gives the terminal
// back before the signal ends it: main screen, cursor, settings.
TEST(HostileTerminal, AFaultInTheMonitorGivesTheTerminalBack) {
    e2e::Sandbox box;
    PtyProgram monitor;
    monitor.start({e2e::binPath("tevo-monitor"), "--terminal=symbols"}, box);
    ASSERT_TRUE(monitor.readUntil([](const std::string& out) { return out.find("\x1b[J") != std::string::npos; }));
    const std::size_t drawn = monitor.output.size();
    kill(monitor.pid, SIGABRT);
    EXPECT_EQ(monitor.wait(), 128 + SIGABRT);
    EXPECT_NE(monitor.output.find("\x1b[?1049l", drawn), std::string::npos);
    termios now{};
    ASSERT_EQ(tcgetattr(monitor.master, &now), 0);
    EXPECT_EQ(now.c_lflag, monitor.process->terminalAtStart().c_lflag);
}

void resize(int master, unsigned short rows, unsigned short columns, unsigned short width, unsigned short height) {
    winsize size{rows, columns, width, height};
    ioctl(master, TIOCSWINSZ, &size);  // the foreground gets SIGWINCH
}

// Both views while their terminals change size hundreds of times, to sizes
// real and absurd: tevo draws every picture and ends as usual, the monitor
// keeps drawing and closes as usual, each terminal given back.
TEST(HostileTerminal, AResizeStormLosesNothing) {
    e2e::Sandbox box;
    std::vector<std::string> args = {"--monitor=off", "--view=terminal:sixels"};
    for (int i = 0; i < 40; ++i) {
        std::string name = "P";
        name.append(std::to_string(100 + i)).append(".TG2");
        box.writeFile(name, kBlocks);
        args.push_back(name);
    }
    PtyProgram monitor;
    monitor.start({e2e::binPath("tevo-monitor"), "--terminal=kitty"}, box);
    ASSERT_TRUE(monitor.readUntil([](const std::string& out) { return out.find("\x1b[J") != std::string::npos; }));
    PtyProgram tevo;
    tevo.start(
        [&] {
            std::vector<std::string> argv{e2e::binPath("tevo")};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
        }(),
        box);
    const HostileSize sizes[] = {{24, 80, 800, 480}, {0, 0, 0, 0},          {65535, 65535, 65535, 65535},
                                 {3, 7, 21, 60},     {50, 200, 1600, 1000}, {1, 1, 1, 1}};
    for (int i = 0; (i < 300 || tevo.process->poll() < 0) && i < 4000; ++i) {
        const HostileSize& a = sizes[i % 6];
        const HostileSize& b = sizes[(i / 6) % 6];
        resize(tevo.master, a.rows, a.columns, a.widthPixels, a.heightPixels);
        resize(monitor.master, b.rows, b.columns, b.widthPixels, b.heightPixels);
        tevo.readUntil([](const std::string&) { return false; }, 1);
        monitor.readUntil([](const std::string&) { return false; }, 1);
    }
    EXPECT_EQ(tevo.wait(), 0);
    for (int i = 0; i < 40; ++i) {
        std::string line = "\"P";
        line.append(std::to_string(100 + i)).append(".TG2\"\r\n");
        EXPECT_NE(tevo.output.find(line), std::string::npos) << line;
    }
    resize(monitor.master, 24, 80, 800, 480);
    monitor.output.clear();
    EXPECT_TRUE(monitor.readUntil([](const std::string& out) { return out.find("\x1b[J") != std::string::npos; }));
    monitor.type("\x1d");
    EXPECT_EQ(monitor.wait(), 0);
    termios now{};
    ASSERT_EQ(tcgetattr(monitor.master, &now), 0);
    EXPECT_EQ(now.c_lflag, monitor.process->terminalAtStart().c_lflag);
}

// tevo's terminal closed while it waits for a key (an SSH connection
// dropped): it ends by the hang-up, leaves nothing half-written, and the
// machine is free for the next tevo at once.
TEST(HostileTerminal, ATerminalGoneUnderTevoFreesTheMachine) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", kBlocks);
    box.writeFile("B.TG2", kBlocks);
    PtyProgram tevo;
    tevo.start(
        {e2e::binPath("tevo"), "--monitor=off", "--view=terminal:symbols", "-K", "-R", "--png=out", "A.TG2", "B.TG2"},
        box);
    ASSERT_TRUE(tevo.readUntil([](const std::string& out) { return out.find("\"A.TG2\"") != std::string::npos; }));
    tevo.readUntilQuiet();
    close(tevo.master);
    tevo.master = -1;
    EXPECT_EQ(tevo.process->wait(kPatienceMs), 128 + SIGHUP);
    EXPECT_EQ(box.tevo({"--monitor=off", "B.TG2"}).exitCode, 0);
    EXPECT_EQ(box.readFile("A.RGB").size(), 48u);
    for (const std::string& dir : {box.dir(), box.path("out")}) {
        for (const auto& e : std::filesystem::directory_iterator(dir))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
}

}  // namespace
