// The console: Shift-JIS to the locale's codeset, PC-9801 sequences kept
// for a pipe and translated for a terminal, the machine's flags in step.
#include "machine/console.h"

#include "support/e2e.h"
#include "support/process.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace {

// The name of the machine's flags in a child's exit code.
int flagBits() { return machineState().functionKeyLineHidden | (machineState().cursorHidden << 1); }

// The exit code brings the flags back from the child: ">1h" hides the function key line (1) and
// ">5h" the cursor (1 << 1), so 1 | 2 = 3. These two sequences are expected on standard error, the
// text on standard output.
TEST(Console, ConvertsShiftJisToUtf8AndKeepsSequencesForAPipe) {
    testkit::Result r = testkit::runBody([] {
        std::setlocale(LC_ALL, "C.UTF-8");
        consoleSetMode(ConsoleMode::Raw);
        useMemoryMachine();
        consoleWrite(kBannerLine1);
        consolePrintf("\"%s\" %d\n", "\x95\x5c.ASK", 42);
        // The console has to hold this lead byte until the next write brings 0x5C. Converting each
        // write by itself would give a "?" and a backslash instead of 表.
        consoleWrite("\x95");             // a character split between two writes
        consoleWrite("\x5c|\x80|");       // and a byte that is no Shift-JIS
        // 0x85 0x40 is used up as a pair, so no "@" is left behind its "?". A space cannot be a
        // second byte, so 0x81 becomes "?" alone and the space is kept: "? ".
        consoleWrite("\x85\x40|\x81 |");  // a pair with no character: one "?"; a lead byte alone
        consoleWrite("\033[");            // a sequence split between two writes
        consoleWrite("22mZ\033[m");
        consoleWriteControl("\033[>1h\033[>5h");
        // No second byte ever comes; the last "?" of the expected text is this byte, written out
        // when the program ends.
        consoleWrite("\x95");  // cut off by the end of the program
        return flagBits();
    });
    EXPECT_EQ(r.out,
              "PC-9801“\033[22mVantrell\033[m，\033[21mOsmida\033[m”\n"
              "\"表.ASK\" 42\n"
              "表|?|?|? |\033[22mZ\033[m?");
    EXPECT_EQ(r.err, "\033[>1h\033[>5h");
    EXPECT_EQ(r.exitCode, 3);
}

TEST(Console, CLocaleCountsAsUtf8) {
    testkit::Result r = testkit::runBody([] {
        std::setlocale(LC_ALL, "C");
        consoleWrite("\x95\x5c");
        return 0;
    });
    EXPECT_EQ(r.out, "表");
}

TEST(Console, LongFormattedTextIsWhole) {
    testkit::Result r = testkit::runBody([] {
        std::setlocale(LC_ALL, "C.UTF-8");
        std::string path(10000, 'A');
        // The result is 10003 bytes, two quotes and a newline around the path, so formatting into
        // a smaller fixed buffer would show as a cut.
        consolePrintf("\"%s\"\n", path.c_str());
        return 0;
    });
    EXPECT_EQ(r.out, std::string("\"").append(10000, 'A').append("\"\n"));
}

TEST(Console, ShiftJisLocaleWritesBytesUnchanged) {
    std::string locpath = e2e::shiftJisLocales();
    if (locpath.empty()) GTEST_SKIP() << "cannot make a Shift-JIS locale here";
    testkit::Result r = testkit::runBody([&] {
        // Set before setlocale, which looks in LOCPATH for the locale. Exit code 99 keeps a locale
        // that did not load apart from wrong output.
        setenv("LOCPATH", locpath.c_str(), 1);
        if (!std::setlocale(LC_ALL, "ja_JP.SJIS")) return 99;
        consoleSetMode(ConsoleMode::Raw);
        consoleWrite(kBannerLine1);
        consoleWrite("\x95\x5c\x83\x63\n");
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(kBannerLine1) + "\x95\x5c\x83\x63\n");
}

TEST(Console, TranslatesSequencesForATerminal) {
    testkit::Process p({.body =
                            [] {
                                std::setlocale(LC_ALL, "C.UTF-8");
                                useMemoryMachine();
                                consoleWriteControl("\033[>1h\033[>5h");
                                // Colours 16 to 23 become 30, 31, 34, 35, 32, 33, 36, 37: not a
                                // fixed offset. 1, 5, the reset and the screen clear pass as they
                                // are, while ">3h", like ">1h" above, leaves nothing in the
                                // output.
                                consoleWrite("<\033[16;17;18;19mA\033[20;21;22;23mB\033[1;5mC\033[m\033[>3hD\033[2J>");
                                consoleWrite("\033[>");  // split, and the cursor comes back
                                consoleWrite("5l");
                                consoleWriteControl("\033[>1l");
                                consoleWrite("|");
                                consoleFlush();
                                return flagBits() == 0 ? 0 : 1;
                            },
                        .terminal = true});
    std::string got = p.readUntil("|");
    EXPECT_EQ(got, "\033[?25l<\033[30;31;34;35mA\033[32;33;36;37mB\033[1;5mC\033[mD\033[2J>\033[?25h|");
    EXPECT_EQ(p.wait(), 0);
}

TEST(Console, CursorComesBackWhenASignalEndsTheProgram) {
    testkit::Process p({.body =
                            [] {
                                std::setlocale(LC_ALL, "C.UTF-8");
                                consoleWriteControl("\033[>5h");
                                consoleFlush();
                                keyboardTakeBreak();
                                // Written after the break is taken, so the parent sends SIGTERM
                                // only once the signal is provided for. The flush matters because
                                // pause() blocks with the text still to be seen.
                                consoleWrite("ready");
                                consoleFlush();
                                pause();
                                return 0;
                            },
                        .terminal = true});
    EXPECT_NE(p.readUntil("ready").find("ready"), std::string::npos);
    kill(p.pid(), SIGTERM);
    // The hiding sequence went out before "ready" and is already read, so only the one that shows
    // the cursor may follow.
    EXPECT_EQ(p.readUntil("\033[?25h", 2000), "\033[?25h");
    EXPECT_EQ(p.wait(), 128 + SIGTERM);
}

}  // namespace
