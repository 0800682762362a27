// The real tevo under job control, signals from elsewhere and a saver run:
// the terminal is raw exactly while tevo has it, a SIGINT is Ctrl-C, and the
// saver can be interrupted and is ended with tevo.
#include "child.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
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
int ctrlCUntilExit(int master, pid_t pid) {
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (i % 25 == 0 && write(master, "\003", 1) != 1) break;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    return child::waitExit(pid, 0);
}

[[noreturn]] void execTevo(const e2e::Sandbox& box, const std::vector<std::string>& args) {
    std::vector<std::string> words{e2e::binPath("tevo"), "--monitor=off"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = e2e::argvOf(words);
    if (chdir(box.dir().c_str()) != 0) _exit(127);
    e2e::setChildEnvironment(box.machineFile());
    for (int s : {SIGTERM, SIGHUP, SIGPIPE, SIGINT, SIGQUIT, SIGTSTP}) signal(s, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
}

// A small shell on a new terminal: tevo runs as a job of its own, in the
// foreground or in the background; the shell says "stopped" when the job
// stops, takes the terminal back as a shell does, and after a moment puts
// the job into the foreground again (fg). It ends with tevo's exit code.
child::Pty runAsJob(const e2e::Sandbox& box, const std::vector<std::string>& args, bool inBackground) {
    return child::runOnPty([&box, args, inBackground] {
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            execTevo(box, args);
        }
        setpgid(job, job);
        signal(SIGTTOU, SIG_IGN);  // the shell hands the terminal around
        auto foreground = [&] {
            tcsetpgrp(0, job);
            kill(-job, SIGCONT);
            std::printf("fg\n");
            std::fflush(stdout);
        };
        if (!inBackground) tcsetpgrp(0, job);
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
    });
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
    child::Pty p = runAsJob(box, {"-K", "a.tg2"}, false);
    ASSERT_NE(child::readUntil(p.master, "\"A.TG2\"").find("\"A.TG2\""), std::string::npos);
    ASSERT_TRUE(becomes(p.master, true));
    pid_t job = jobOf(p.pid);
    ASSERT_GT(job, 0);
    kill(job, SIGTSTP);
    ASSERT_NE(child::readUntil(p.master, "stopped").find("stopped"), std::string::npos);
    EXPECT_FALSE(isRaw(terminalOf(p.master)));
    EXPECT_EQ(terminalOf(p.master).c_lflag, p.initial.c_lflag);
    ASSERT_NE(child::readUntil(p.master, "fg").find("fg"), std::string::npos);
    EXPECT_TRUE(becomes(p.master, true));
    EXPECT_EQ(ctrlCUntilExit(p.master, p.pid), 1);
    EXPECT_FALSE(isRaw(terminalOf(p.master)));
    close(p.master);
}

// Started in the background, tevo leaves the terminal alone; brought to the
// foreground, its key wait reads the terminal raw.
TEST(JobControl, AStartInTheBackgroundTakesTheTerminalOnFg) {
    e2e::Sandbox box;
    box.writeFile("a.tg2", kTg2);
    child::Pty p = runAsJob(box, {"-K", "a.tg2"}, true);
    ASSERT_NE(child::readUntil(p.master, "\"A.TG2\"").find("\"A.TG2\""), std::string::npos);
    EXPECT_FALSE(isRaw(terminalOf(p.master)));
    ASSERT_NE(child::readUntil(p.master, "fg").find("fg"), std::string::npos);
    EXPECT_TRUE(becomes(p.master, true));
    EXPECT_EQ(ctrlCUntilExit(p.master, p.pid), 1);
    close(p.master);
}

// A terminal on standard input that is not the controlling one (under
// setsid) is read as the keyboard, not taken for a background job's.
TEST(JobControl, ATerminalThatIsNotTheControllingOneIsRead) {
    e2e::Sandbox box;
    box.writeFile("a.tg2", kTg2);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal at all
        for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
        close(slave);
        close(master);
        execTevo(box, {"-K", "a.tg2"});
    }
    close(slave);
    ASSERT_NE(child::readUntil(master, "\"A.TG2\"").find("\"A.TG2\""), std::string::npos);
    EXPECT_TRUE(becomes(master, true));
    EXPECT_EQ(ctrlCUntilExit(master, pid), 1);
    close(master);
}

// With standard input a pipe, kill -INT after the screen is set up is the
// key Ctrl-C: the run ends through its termination routine.
TEST(JobControl, ASigintFromElsewhereIsCtrlC) {
    e2e::Sandbox box;
    box.writeFile("a.tg2", kTg2);
    box.writeFile("b.tg2", kTg2);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(open("/dev/null", O_WRONLY), 2);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        execTevo(box, {"-K", "a.tg2", "b.tg2"});
    }
    close(in[0]);
    close(out[1]);
    std::string seen = child::readUntil(out[0], "\"A.TG2\"\n");
    ASSERT_NE(seen.find("\"A.TG2\""), std::string::npos);
    kill(pid, SIGINT);
    seen += child::readUntil(out[0], "never", 1000);
    EXPECT_EQ(child::waitExit(pid), 1);
    EXPECT_NE(seen.find("中断します。"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\"B.TG2\""), std::string::npos) << seen;
    close(in[1]);
    close(out[0]);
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

    child::Pty p = child::runOnPty([&box]() -> int { execTevo(box, {"-E./hang", "a.tg2", "b.tg2"}); });
    ASSERT_NE(child::readUntil(p.master, "saver-runs").find("saver-runs"), std::string::npos);
    EXPECT_FALSE(isRaw(terminalOf(p.master)));
    EXPECT_TRUE(box.exists("A.RGB"));
    ASSERT_EQ(write(p.master, "\003", 1), 1);  // the first saver ends; tevo goes on to B
    std::string out = child::readUntil(p.master, "saver-runs", 5000);
    EXPECT_NE(out.find("\"B.TG2\""), std::string::npos) << out;
    EXPECT_FALSE(box.exists("A.RGB"));

    const pid_t saver = std::stoi(box.readFile("saver.pid"));
    kill(p.pid, SIGTERM);
    EXPECT_EQ(child::waitExit(p.pid), 128 + SIGTERM);
    bool saverEnded = false;
    for (int i = 0; i < 300 && !saverEnded; ++i, usleep(10000)) {
        std::ifstream stat("/proc/" + std::to_string(saver) + "/stat");
        std::string pidText, name, state;
        saverEnded = !(stat >> pidText >> name >> state) || state == "Z";
    }
    EXPECT_TRUE(saverEnded);
    if (!saverEnded) kill(saver, SIGKILL);
    EXPECT_FALSE(box.exists("B.RGB"));
    EXPECT_FALSE(isRaw(terminalOf(p.master)));
    close(p.master);
}
