// Keys from the machine's keyboard buffer, from a pipe, and from a raw
// terminal whose settings come back at every exit.
#include "machine/keyboard.h"

#include "support/e2e.h"
#include "support/process.h"
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/resource.h>
#include <termios.h>

namespace {

// Three children in turn open the file named by TEVO_MACHINE. The keys must outlive the process
// that pushed them, and the third child relies on the second having emptied the buffer.
TEST(Keyboard, BufferIsSharedThroughTheMachineFile) {
    e2e::Sandbox dir;
    std::string machine = dir.path("machine.vm");
    setenv("TEVO_MACHINE", machine.c_str(), 1);
    testkit::Result pushed = testkit::runBody([] {
        if (openMachine() != 0) return 99;
        keyboardPush('x');
        keyboardPush(kCtrlC);
        return 0;
    });
    ASSERT_EQ(pushed.exitCode, 0) << pushed.err;
    testkit::Result taken = testkit::runBody(
        [] {
            if (openMachine() != 0) return 99;
            // Poll and wait are both used, as both must take from the machine's buffer, in the
            // order pushed. The input pipe is open but silent, so it can supply neither a key nor
            // an end of input.
            int first = keyboardPoll();
            int second = keyboardWait();
            return first == 'x' && second == kCtrlC && keyboardPoll() == -1 ? 0 : 1;
        },
        {.keepInputOpen = true});
    EXPECT_EQ(taken.exitCode, 0) << taken.err;

    testkit::Result full = testkit::runBody(
        [] {
            if (openMachine() != 0) return 99;
            // Ten keys more than fit. The first ones must survive: if the newest replaced the
            // oldest, the first poll would give 10 instead of 0. Codes wrap at 256, hence the mask
            // below: i = 300 is pushed and expected as 44.
            for (unsigned i = 0; i < kKeyBufferSize + 10; ++i) keyboardPush(static_cast<unsigned char>(i));
            for (unsigned i = 0; i < kKeyBufferSize; ++i) {
                if (keyboardPoll() != static_cast<int>(i & 0xFF)) return 1;  // the overflow was dropped
            }
            if (keyboardPoll() != -1) return 2;
            // Unlike keys waiting in a pipe, a key in the machine's buffer is dropped by a flush.
            keyboardPush('a');
            keyboardFlush();
            return keyboardPoll() == -1 ? 0 : 3;
        },
        {.keepInputOpen = true});
    EXPECT_EQ(full.exitCode, 0);
    unsetenv("TEVO_MACHINE");
}

TEST(Keyboard, PipedInputIsAScriptOfKeys) {
    // Polling takes only what is there; flushing keeps a pipe's keys; the
    // end of input is a key for a wait, none for a poll.
    testkit::Result r = testkit::runBody(
        [] {
            useMemoryMachine();
            keyboardTakeBreak();
            std::string seen;
            // Three rounds give "a", "\003" and "b" although each begins with a flush. From a
            // pipe, 0x03 is a plain byte and raises no signal. Then the pipe is at its end: the
            // poll adds "-" and the wait returns "\r", which makes "a\003b-\r".
            for (int i = 0; i < 3; ++i) {
                keyboardFlush();
                seen += static_cast<char>(keyboardWait());
            }
            seen += keyboardPoll() == -1 ? '-' : '!';
            seen += static_cast<char>(keyboardWait());
            std::printf("%s", seen.c_str());
            return 0;
        },
        {.input = "a\003b"});
    EXPECT_EQ(r.out, "a\003b-\r");

    testkit::Result waiting = testkit::runBody(
        [] {
            useMemoryMachine();
            // The pipe is open and empty, so a poll that read without checking first would block
            // here for good.
            return keyboardPoll() == -1 ? 0 : 1;  // nothing typed yet, and no end either
        },
        {.keepInputOpen = true});
    EXPECT_EQ(waiting.exitCode, 0);

    testkit::Result closed = testkit::runBody(
        [] {
            useMemoryMachine();
            // A closed standard input counts as its end: the wait returns Enter at once instead of
            // failing or hanging, and the poll still finds no key.
            return keyboardWait() == '\r' && keyboardPoll() == -1 ? 0 : 1;
        },
        {.closeInput = true});
    EXPECT_EQ(closed.exitCode, 0);
}

// Asked through the master, the pseudo-terminal reports the settings the child made on its own
// side, so the parent can look at them while the child waits for a key.
termios terminalOf(int master) {
    termios t{};
    tcgetattr(master, &t);
    return t;
}

// Raw means that all four are off: signals from keys, line editing, echo, and the Ctrl-S/Ctrl-Q
// flow control. One left on is enough for false, so a full restore has to be checked by comparing
// the flags themselves.
bool isRaw(const termios& t) { return !(t.c_lflag & (ISIG | ICANON | ECHO)) && !(t.c_iflag & IXON); }

TEST(Keyboard, RawTerminalTakesCtrlCAndIsRestoredAtExit) {
    testkit::Process p({.body =
                            [] {
                                useMemoryMachine();
                                keyboardTakeBreak();
                                // Printed after the break is taken: the parent waits for this word
                                // before it looks at the settings and types, so it cannot see the
                                // terminal too early.
                                std::printf("raw\n");
                                std::fflush(stdout);
                                int key = keyboardWait();
                                return key == kCtrlC ? 0 : 1;
                            },
                        .terminal = true});
    const termios& before = p.terminalAtStart();
    ASSERT_NE(p.readUntil("raw").find("raw"), std::string::npos);
    EXPECT_TRUE(isRaw(terminalOf(p.terminal())));
    // With ISIG off the terminal passes 0x03 on as a byte; otherwise it would raise SIGINT and the
    // exit code would be 130, not 0.
    ASSERT_EQ(write(p.terminal(), "\003", 1), 1);
    EXPECT_EQ(p.wait(), 0);
    // Read only after wait(), when the restoring at exit is done.
    termios after = terminalOf(p.terminal());
    EXPECT_FALSE(isRaw(after));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// Every signal whose default action ends the program, once the break is
// taken, except SIGINT: that is the key Ctrl-C then (kCtrlC is returned).
TEST(Keyboard, TerminalIsRestoredWhenASignalEndsTheProgram) {
    for (int signal : {SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGBUS, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                       SIGPROF, SIGRTMIN + 1, SIGINT}) {
        testkit::Process p({.body =
                                [] {
                                    // SIGQUIT, SIGBUS and SIGXCPU dump core by default; the limit
                                    // keeps core files out of the test's directory.
                                    rlimit noCore{0, 0};
                                    setrlimit(RLIMIT_CORE, &noCore);
                                    useMemoryMachine();
                                    keyboardTakeBreak();
                                    std::printf("raw\n");
                                    std::fflush(stdout);
                                    // 3 stands for the key Ctrl-C, distinct from 0 for another key
                                    // and from 130 for a death by SIGINT.
                                    return keyboardWait() == kCtrlC ? 3 : 0;
                                },
                            .terminal = true});
        ASSERT_NE(p.readUntil("raw").find("raw"), std::string::npos);
        EXPECT_TRUE(isRaw(terminalOf(p.terminal())));
        kill(p.pid(), signal);
        // The restoring must not hide the cause of the end: SIGTERM, number 15, still has to give
        // 143.
        EXPECT_EQ(p.wait(), signal == SIGINT ? 3 : 128 + signal) << signal;
        EXPECT_FALSE(isRaw(terminalOf(p.terminal()))) << signal;
    }
}

TEST(Keyboard, NothingChangesBeforeTakingTheBreak) {
    testkit::Process p({.body =
                            [] {
                                useMemoryMachine();
                                std::printf("cooked\n");
                                std::fflush(stdout);
                                keyboardWait();
                                return 0;
                            },
                        .terminal = true});
    ASSERT_NE(p.readUntil("cooked").find("cooked"), std::string::npos);
    EXPECT_FALSE(isRaw(terminalOf(p.terminal())));
    ASSERT_EQ(write(p.terminal(), "\003", 1), 1);  // Ctrl-C ends it as usual
    EXPECT_EQ(p.wait(), 128 + SIGINT);
}

TEST(Keyboard, BackgroundJobLeavesTheTerminalAlone) {
    // A job in the background must neither stop on reading the terminal
    // nor change its settings; it still takes keys from the machine.
    testkit::Process p({.body =
                            [] {
                                pid_t job = fork();
                                if (job == 0) {
                                    // In a process group of its own the job is in the background,
                                    // since the terminal's foreground group stays that of its
                                    // parent. Reading the terminal from there would bring SIGTTIN,
                                    // and changing its settings SIGTTOU; both stop a process by
                                    // default.
                                    setpgid(0, 0);
                                    useMemoryMachine();
                                    keyboardTakeBreak();
                                    keyboardPush('m');
                                    int first = keyboardPoll();
                                    // The flush has to empty the machine's buffer, and neither it
                                    // nor the poll after it may be stopped by the terminal.
                                    keyboardFlush();
                                    int second = keyboardPoll();
                                    _exit(first == 'm' && second == -1 ? 0 : 1);
                                }
                                int status = 0;
                                // WUNTRACED makes a stopped job return here too; without it the
                                // wait would hang on the very failure looked for. Exit code 2 then
                                // means stopped, 3 ended by a signal, and 0 or 1 is the job's own
                                // result.
                                waitpid(job, &status, WUNTRACED);
                                if (WIFSTOPPED(status)) {
                                    kill(job, SIGKILL);
                                    return 2;
                                }
                                return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
                            },
                        .terminal = true});
    const termios& before = p.terminalAtStart();
    EXPECT_EQ(p.wait(), 0);
    EXPECT_FALSE(isRaw(terminalOf(p.terminal())));
    // isRaw alone would miss a single changed flag, so the local flags are compared whole with
    // those from the start.
    EXPECT_EQ(terminalOf(p.terminal()).c_lflag, before.c_lflag);
}

}  // namespace
