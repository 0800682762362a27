// The real tevo on a terminal and beside another tevo: the terminal comes
// back however the run ends, and one machine runs one tevo at a time.
#include "driver/option_pass.h"
#include "machine/machine.h"
#include "machine/text_screen.h"
#include "messages.h"
#include "support/e2e.h"
#include "support/hostile.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>

namespace {

// tevo on a new terminal: standard input, output and error.
testkit::Options onTerminal(const e2e::Sandbox& box, const std::vector<std::string>& args) {
    // Only the options are put together here; the program starts when a Process is built from
    // them.
    e2e::RunOptions terminal;
    terminal.terminal = true;
    return box.command("tevo", args, terminal);
}

// Asked through the master side, this gives the settings the program made on its own side of the
// terminal, also after it has ended.
termios terminalOf(int master) {
    termios t{};
    tcgetattr(master, &t);
    return t;
}

// Covers the local, input and output flags, but not the control characters or speeds. The test
// below needs it to be false during the key wait and true after the end.
bool sameSettings(const termios& a, const termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

TEST(TevoRun, TerminalComesBackAfterTheRunCtrlCAndSignals) {
    e2e::Sandbox box;
    box.writeFile("a.tg2", std::string(16, '\0'));
    box.writeFile("b.tg2", std::string(16, '\0'));
    enum class End { Key, CtrlC, Term, Hup };
    struct Case {
        End end;
        int exitCode;
        const char* lastWords;  // what the output ends in
    } cases[] = {
        {End::Key, 0, "\"B.TG2\""},
        {End::CtrlC, 1, "中断します。"},
        {End::Term, 128 + SIGTERM, "\"A.TG2\""},
        {End::Hup, 128 + SIGHUP, "\"A.TG2\""},
    };
    for (const Case& c : cases) {
        testkit::Process p(onTerminal(box, {"--monitor=off", "-K", "a.tg2", "b.tg2"}));
        const termios& before = p.terminalAtStart();
        std::string out = p.readUntil("\"A.TG2\"");
        ASSERT_NE(out.find("\"A.TG2\""), std::string::npos) << out;
        out += p.readUntil("never", 200);  // the loader's lines
        EXPECT_FALSE(sameSettings(terminalOf(p.terminal()), before));
        switch (c.end) {
            case End::Key:  // one key a picture
                ASSERT_EQ(write(p.terminal(), " ", 1), 1);
                out += p.readUntil("\"B.TG2\"");
                out += p.readUntil("never", 200);
                ASSERT_EQ(write(p.terminal(), " ", 1), 1);
                break;
            case End::CtrlC:
                ASSERT_EQ(write(p.terminal(), "\003", 1), 1);
                break;
            case End::Term:
                kill(p.pid(), SIGTERM);
                break;
            case End::Hup:
                kill(p.pid(), SIGHUP);
                break;
        }
        out += p.readUntil("never", 1000);
        EXPECT_EQ(p.wait(), c.exitCode) << out;
        EXPECT_TRUE(sameSettings(terminalOf(p.terminal()), before)) << static_cast<int>(c.end);
        // The cursor is shown again, however the run ended.
        std::size_t hidden = out.rfind("\033[?25l"), shown = out.rfind("\033[?25h");
        EXPECT_NE(shown, std::string::npos) << out;
        EXPECT_TRUE(hidden == std::string::npos || shown > hidden) << out;
        EXPECT_NE(out.find(c.lastWords), std::string::npos) << out;
        EXPECT_EQ(out.find("[>"), std::string::npos) << "PC-9801 modes reached the terminal: " << out;
    }
}

TEST(TevoRun, ASecondTevoOnTheSameMachineIsRefused) {
    e2e::Sandbox box;
    box.writeFile("a.tg2", std::string(16, '\0'));
    testkit::Process first(onTerminal(box, {"--monitor=off", "-K", "a.tg2"}));
    ASSERT_NE(first.readUntil("\"A.TG2\"").find("\"A.TG2\""), std::string::npos);
    first.readUntil("never", 200);
    std::string machine = box.machine();

    e2e::RunResult second = box.tevo({"--monitor=off", "-C"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("another tevo is running"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("--machine=memory"), std::string::npos) << second.err;
    EXPECT_EQ(box.machine(), machine);  // not cleared

    ASSERT_EQ(write(first.terminal(), " ", 1), 1);
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(box.tevo({"--monitor=off", "-C"}).exitCode, 0);
}

// A tevo that a signal ended (SIGTERM, or SIGKILL, which no handler sees)
// in the middle of a run with PNG threads does not keep the next one out:
// the lock goes with the handler, or the next tevo waits the moment the
// kernel takes to free it.
TEST(TevoRun, AnEndedTevoDoesNotKeepTheNextOut) {
    e2e::Sandbox box;
    std::vector<std::string> args = {"--monitor=off", "--png=out", "--jobs=8"};
    // Far more pictures than are drawn before the signal, so that it finds
    // the run still going.
    for (int i = 0; i < 800; ++i) {
        std::string name = "P";
        name.append(std::to_string(100 + i)).append(".TG2");
        box.writeFile(name, testkit::kTg2);
        args.push_back(name);
    }
    for (int signal : {SIGTERM, SIGKILL}) {
        for (int round = 0; round < 8; ++round) {
            std::filesystem::remove_all(box.path("out"));
            testkit::Options o = box.command("tevo", args);
            o.nullInput = true;
            testkit::Process first(o);
            // Mid-run: some PNGs are in place (the name lines may wait in a buffer).
            auto written = [&] {
                std::error_code ec;
                auto it = std::filesystem::directory_iterator(box.path("out"), ec);
                return ec ? 0 : std::distance(it, std::filesystem::directory_iterator());
            };
            for (int waited = 0; written() < 10 && waited < 10000; waited += 5) usleep(5000);
            kill(first.pid(), signal);
            EXPECT_EQ(first.wait(), 128 + signal);
            e2e::RunResult next = box.tevo({"--monitor=off", "P100.TG2"});
            EXPECT_EQ(next.exitCode, 0) << strsignal(signal) << " round " << round << "\n" << next.err;
        }
    }
}

TEST(TevoRun, ClosedOrEndedInputRunsThrough) {
    e2e::Sandbox box;
    box.writeFile("a.tg2", std::string(16, '\0'));
    box.writeFile("b.tg2", std::string(16, '\0'));
    e2e::RunOptions closed;
    closed.closeInput = true;
    // With -K each picture waits for a key, and no key is supplied here. Both runs must still
    // reach the second picture and exit with 0 instead of hanging.
    for (const e2e::RunOptions& input : {closed, e2e::RunOptions{}}) {
        e2e::RunResult r = box.tevo({"--monitor=off", "-K", "a.tg2", "b.tg2"}, input);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("\"B.TG2\""), std::string::npos) << r.out;
    }
}

// Into a pipe, what came before a key wait arrives while it waits.
TEST(TevoRun, OutputIsSeenThroughAPipeDuringTheKeyWait) {
    e2e::Sandbox box;
    box.writeFile("a.tg2", std::string(16, '\0'));
    e2e::RunOptions waiting;
    waiting.keepInputOpen = true;
    testkit::Options command = box.command("tevo", {"--monitor=off", "-K", "a.tg2"}, waiting);
    command.discardErrors = true;
    testkit::Process tevo(command);
    // Standard output is fully buffered on a pipe, so the line arrives here only if it is flushed
    // before the wait. The key is sent afterwards, so it cannot be what brought the text out.
    std::string seen = tevo.readUntil("\"A.TG2\"\n");
    EXPECT_EQ(seen, "\"A.TG2\"\n");
    ASSERT_TRUE(tevo.write(" "));
    tevo.closeInput();
    EXPECT_EQ(tevo.wait(), 0);
}

// Not a machine tevo made, or one another user could change under us: the
// clear-only run and a picture run both refuse it and leave it alone.
TEST(TevoRun, RefusesABadMachineFileAndLeavesIt) {
    e2e::Sandbox made;
    // Supplies the bytes of a good machine. In the cases that use them only a mode is wrong, so
    // the contents cannot be the reason for the refusal.
    ASSERT_EQ(made.tevo({"-C"}).exitCode, 0);
    struct Case {
        const char* what;
        std::string bytes;
        mode_t fileMode;
        mode_t directoryMode;
        const char* said;
    } cases[] = {
        {"not a machine", std::string(1000, 'g'), 0600, 0700, "is not a tevo machine file"},
        {"zeros of a machine's size", std::string(kMachineFileBytes, '\0'), 0600, 0700, "wrong magic"},
        {"writable by others", made.machine(), 0666, 0700, "others may write it"},
        {"writable by the group", made.machine(), 0620, 0700, "others may write it"},
        {"in a directory others can write", made.machine(), 0600, 0777, "a directory that another user can change"},
    };
    for (const Case& c : cases) {
        e2e::Sandbox box;
        box.writeFile("a.tg2", std::string(16, '\0'));
        box.writeFile("machine.vm", c.bytes);
        // Both modes are set after the file is written, since the directory's mode is part of the
        // case and the umask must not alter either.
        chmod(box.machineFile().c_str(), c.fileMode);
        chmod(box.dir().c_str(), c.directoryMode);
        // Both runs use the same file, so the second also shows that the first refusal changed
        // nothing.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"-C"}, {"--monitor=off", "a.tg2"}}) {
            e2e::RunResult r = box.tevo(args);
            EXPECT_EQ(r.exitCode, 1) << c.what;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
            // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary file.
            EXPECT_TRUE(box.machine() == c.bytes) << c.what;
        }
        chmod(box.dir().c_str(), 0700);
    }
    // A sticky directory (as /tmp): nobody else may rename or remove the file.
    e2e::Sandbox box;
    box.writeFile("machine.vm", made.machine());
    chmod(box.machineFile().c_str(), 0600);
    // These are the write bits of the 0777 case refused above, plus the sticky bit, and that bit
    // alone makes the difference.
    chmod(box.dir().c_str(), 01777);
    EXPECT_EQ(box.tevo({"-C"}).exitCode, 0);
    chmod(box.dir().c_str(), 0700);
}

// A machine left inside an unfinished sequence (by a run that was killed,
// or a file written by hand) does not swallow the next run's text.
TEST(TevoRun, StartsOutsideAnyUnfinishedSequence) {
    for (const std::string& left : {std::string("\x1b="), std::string("\x1b=\x01\x02\x03\x04\x05", 7)}) {
        e2e::Sandbox box;
        box.writeFile("A.TG2", std::string(16, '\0'));
        ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);
        std::string machine = box.machine();
        // The reference points into the string's own bytes, so the changes below go into the file
        // when the string is written back.
        auto& screen = *reinterpret_cast<TextScreen*>(machine.data() + kTextScreenOffset);
        std::memcpy(screen.escapeBytes, left.data(), left.size());
        // The two-byte remainder keeps its true length of 2, while the seven-byte one claims 200,
        // so a length read from the file must not be trusted as it stands.
        screen.escapeLength = static_cast<std::uint8_t>(left.size() == 7 ? 200 : left.size());  // 200: longer than any
        box.writeFile("machine.vm", machine);
        // A file that others may write would be refused before the leftover sequence matters.
        chmod(box.machineFile().c_str(), 0600);
        ASSERT_EQ(box.tevo({"--monitor=off", "a.tg2"}).exitCode, 0);
        std::string shown;
        const std::string afterRun = box.machine();
        // Checked before the cast, so that the screen is not read past the end of a short file.
        ASSERT_EQ(afterRun.size(), kMachineFileBytes);
        const auto& after = *reinterpret_cast<const TextScreen*>(afterRun.data() + kTextScreenOffset);
        for (int column = 0; column < kTextColumns; ++column) shown += static_cast<char>(after.cells[0][column].code);
        // The quoted name is seven characters long. Had the leftover bytes taken part of it, the
        // top row would start later in the text.
        EXPECT_EQ(shown.substr(0, 7), "\"A.TG2\"") << left.size();
    }
}

TEST(TevoRun, ShiftJisLocaleSpeaksShiftJisThroughout) {
    std::string locpath = e2e::shiftJisLocales();
    if (locpath.empty()) GTEST_SKIP() << "cannot make a Shift-JIS locale here";
    e2e::Sandbox box;
    e2e::RunOptions options;
    options.env = {{"LOCPATH", locpath}, {"LC_ALL", "ja_JP.SJIS"}};
    options.closeInput = true;
    e2e::RunResult usage = box.tevo({"--console=raw"}, options);
    EXPECT_EQ(usage.exitCode, 0);
    EXPECT_EQ(usage.out, std::string(kBannerLine1) + kBannerLine2 + kUsageText + kUsagePointer);

    // Host names are Shift-JIS bytes on such a system.
    box.writeFile("\x95\x5c.ask", "not a picture");
    box.writeFile("\x83\x63.tg2", std::string(16, '\0'));
    e2e::RunResult run = box.tevo({"--monitor=off", "-K", "*"}, options);
    EXPECT_EQ(run.exitCode, 2) << run.err;  // "not a picture" failed
    EXPECT_NE(run.out.find("\"\x83\x63.TG2\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"\x95\x5c.ASK\"\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(kOpenFailedLine), std::string::npos) << run.out;
}

}  // namespace
