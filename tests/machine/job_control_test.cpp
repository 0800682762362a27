// The real tevo under job control, signals from elsewhere and a saver run:
// the terminal is raw exactly while tevo has it, a SIGINT is Ctrl-C, and the
// saver can be interrupted and is ended with tevo.
#include "support/e2e.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>

namespace {

namespace fs = std::filesystem;

const std::string kTg2(16, '\0');

termios terminalOf(int master) {
    termios t{};
    tcgetattr(master, &t);
    return t;
}

bool isRaw(const termios& t) { return !(t.c_lflag & (ISIG | ICANON | ECHO)); }

// Waits up to 3 s for the terminal to be raw (or cooked).
bool becomes(int master, bool raw) {
    for (int i = 0; i < 300; ++i) {
        if (isRaw(terminalOf(master)) == raw) return true;
        usleep(10000);
    }
    return false;
}

// Types Ctrl-C until pid ends (a key that comes before the wait is emptied
// away by it, as type-ahead): its exit code, -1 after 5 s.
int ctrlCUntilExit(testkit::Process& p) {
    for (int i = 0; i < 200; ++i) {
        if (i % 25 == 0 && write(p.terminal(), "\003", 1) != 1) break;
        if (int code = p.poll(); code >= 0) return code;
        usleep(10000);
    }
    return p.wait(0);
}

// tevo --monitor=off with the arguments, run as the sandbox runs it.
testkit::Options tevoCommand(const e2e::Sandbox& box, const std::vector<std::string>& args,
                             const e2e::RunOptions& options = {}) {
    std::vector<std::string> words{"--monitor=off"};
    words.insert(words.end(), args.begin(), args.end());
    return box.command("tevo", words, options);
}

// A small shell on a new terminal: tevo runs as a job of its own, in the
// foreground or in the background; the shell says "stopped" when the job
// stops, takes the terminal back as a shell does, and after a moment puts
// the job into the foreground again (fg). It ends with tevo's exit code.
std::unique_ptr<testkit::Process> runAsJob(const e2e::Sandbox& box, const std::vector<std::string>& args,
                                           bool inBackground) {
    testkit::Options shell;
    shell.terminal = true;
    shell.body = [tevo = tevoCommand(box, args), inBackground] {
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            testkit::exec(tevo);
        }
        setpgid(job, job);
        signal(SIGTTOU, SIG_IGN);  // the shell hands the terminal around
        auto foreground = [&] {
            tcsetpgrp(0, job);
            kill(-job, SIGCONT);
            std::printf("fg\n");
            std::fflush(stdout);
        };
        if (!inBackground)
            tcsetpgrp(0, job);
        else {
            usleep(500000);
            foreground();
        }
        int status = 0;
        while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
            tcsetpgrp(0, getpgrp());
            std::printf("stopped\n");
            std::fflush(stdout);
            usleep(500000);
            foreground();
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    return std::make_unique<testkit::Process>(shell);
}

pid_t jobOf(pid_t shell) {
    // The shell's only child.
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    pid_t job = 0;
    children >> job;
    return job;
}

}  // namespace

// After a stop the shell gets its terminal as it was; back in the
// foreground tevo has it raw again (and Ctrl-C is a key, not a kill).
TEST(JobControl, AStopGivesTheTerminalBackAndFgTakesItAgain) {
    e2e::Sandbox box;
    box.writeFile("a.tg2", kTg2);
    auto shell = runAsJob(box, {"-K", "a.tg2"}, false);
    testkit::Process* p = shell.get();
    ASSERT_NE(p->readUntil("\"A.TG2\"").find("\"A.TG2\""), std::string::npos);
    ASSERT_TRUE(becomes(p->terminal(), true));
    pid_t job = jobOf(p->pid());
    ASSERT_GT(job, 0);
    kill(job, SIGTSTP);
    ASSERT_NE(p->readUntil("stopped").find("stopped"), std::string::npos);
    EXPECT_FALSE(isRaw(terminalOf(p->terminal())));
    EXPECT_EQ(terminalOf(p->terminal()).c_lflag, p->terminalAtStart().c_lflag);
    ASSERT_NE(p->readUntil("fg").find("fg"), std::string::npos);
    EXPECT_TRUE(becomes(p->terminal(), true));
    EXPECT_EQ(ctrlCUntilExit(*p), 1);
    EXPECT_FALSE(isRaw(terminalOf(p->terminal())));
}

// Started in the background, tevo leaves the terminal alone; brought to the
// foreground, its key wait reads the terminal raw.
TEST(JobControl, AStartInTheBackgroundTakesTheTerminalOnFg) {
    e2e::Sandbox box;
    box.writeFile("a.tg2", kTg2);
    auto shell = runAsJob(box, {"-K", "a.tg2"}, true);
    testkit::Process* p = shell.get();
    ASSERT_NE(p->readUntil("\"A.TG2\"").find("\"A.TG2\""), std::string::npos);
    EXPECT_FALSE(isRaw(terminalOf(p->terminal())));
    ASSERT_NE(p->readUntil("fg").find("fg"), std::string::npos);
    EXPECT_TRUE(becomes(p->terminal(), true));
    EXPECT_EQ(ctrlCUntilExit(*p), 1);
}

// A terminal on standard input that is not the controlling one (under
// setsid) is read as the keyboard, not taken for a background job's.
TEST(JobControl, ATerminalThatIsNotTheControllingOneIsRead) {
    e2e::Sandbox box;
    box.writeFile("a.tg2", kTg2);
    testkit::Options command = tevoCommand(box, {"-K", "a.tg2"});
    command.terminal = true;
    command.controllingTerminal = false;  // no controlling terminal at all
    testkit::Process tevo(command);
    ASSERT_NE(tevo.readUntil("\"A.TG2\"").find("\"A.TG2\""), std::string::npos);
    EXPECT_TRUE(becomes(tevo.terminal(), true));
    EXPECT_EQ(ctrlCUntilExit(tevo), 1);
}

// With standard input a pipe, kill -INT after the screen is set up is the
// key Ctrl-C: the run ends through its termination routine.
TEST(JobControl, ASigintFromElsewhereIsCtrlC) {
    e2e::Sandbox box;
    box.writeFile("a.tg2", kTg2);
    box.writeFile("b.tg2", kTg2);
    e2e::RunOptions waiting;
    waiting.keepInputOpen = true;
    testkit::Options command = tevoCommand(box, {"-K", "a.tg2", "b.tg2"}, waiting);
    command.discardErrors = true;
    testkit::Process tevo(command);
    std::string seen = tevo.readUntil("\"A.TG2\"\n");
    ASSERT_NE(seen.find("\"A.TG2\""), std::string::npos);
    kill(tevo.pid(), SIGINT);
    seen += tevo.readUntil("never", 1000);
    EXPECT_EQ(tevo.wait(), 1);
    EXPECT_NE(seen.find("中断します。"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\"B.TG2\""), std::string::npos) << seen;
}

// While the saver runs it has the terminal as the shell gave it: its Ctrl-C
// interrupts the saver, not tevo. A SIGTERM to tevo ends the saver too and
// removes the palette file beside it.
TEST(JobControl, TheSaverCanBeInterruptedAndEndsWithTevo) {
    e2e::Sandbox box;
    box.writeFile("a.tg2", kTg2);
    box.writeFile("b.tg2", kTg2);
    box.writeFile("hang", "#!/bin/sh\necho $$ > saver.pid\necho saver-runs\nexec sleep 30\n");
    chmod(box.path("hang").c_str(), 0755);

    e2e::RunOptions onTerminal;
    onTerminal.terminal = true;
    testkit::Process tevo(tevoCommand(box, {"-E./hang", "a.tg2", "b.tg2"}, onTerminal));
    testkit::Process* p = &tevo;
    ASSERT_NE(p->readUntil("saver-runs").find("saver-runs"), std::string::npos);
    EXPECT_FALSE(isRaw(terminalOf(p->terminal())));
    EXPECT_TRUE(box.exists("A.RGB"));
    ASSERT_EQ(write(p->terminal(), "\003", 1), 1);  // the first saver ends; tevo goes on to B
    std::string out = p->readUntil("saver-runs", 5000);
    EXPECT_NE(out.find("\"B.TG2\""), std::string::npos) << out;
    EXPECT_FALSE(box.exists("A.RGB"));

    const pid_t saver = std::stoi(box.readFile("saver.pid"));
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->wait(), 128 + SIGTERM);
    bool saverEnded = false;
    for (int i = 0; i < 300 && !saverEnded; ++i, usleep(10000)) {
        std::ifstream stat("/proc/" + std::to_string(saver) + "/stat");
        std::string pidText, name, state;
        saverEnded = !(stat >> pidText >> name >> state) || state == "Z";
    }
    EXPECT_TRUE(saverEnded);
    if (!saverEnded) kill(saver, SIGKILL);
    EXPECT_FALSE(box.exists("B.RGB"));
    EXPECT_FALSE(isRaw(terminalOf(p->terminal())));
}
