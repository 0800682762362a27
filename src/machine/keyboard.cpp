// The keyboard: the machine's keyboard buffer (filled by the monitor) and
// standard input. A terminal goes raw once Ctrl-C is to be a key; any other
// standard input is a script of keys, read as it comes.
#include "machine/keyboard.h"

#include "host/child_process.h"
#include "machine/console.h"
#include "host/host_file.h"
#include "machine/machine.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How often a wait looks at the machine's keyboard buffer.
constexpr int kWaitSliceMs = 10;
// What a key read at the end of standard input counts as: any key but Ctrl-C.
constexpr int kEndOfInputKey = '\r';

termios savedTerminal{};
volatile sig_atomic_t terminalSaved = 0;  // savedTerminal holds the settings to give back
volatile sig_atomic_t terminalRaw = 0;
volatile sig_atomic_t breakTaken = 0;    // from keyboardTakeBreak on, Ctrl-C is a key
volatile sig_atomic_t terminalLent = 0;  // a child runs with the terminal as it was
volatile sig_atomic_t ctrlCPending = 0;  // a SIGINT taken as Ctrl-C, not yet read
bool handlersInstalled = false;
bool inputEnded = false;

// Signals whose default action ends the program: the ones a user or the
// system sends, and the faults (a crash, or a machine file cut short under
// us: SIGBUS). SIGINT is a key once the break is taken; SIGXFSZ is ignored
// (a write past the file-size limit then fails as a full disk would).
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,    SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1,   SIGUSR2,
                                  SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGSYS,
                                  SIGTRAP, SIGBUS,    SIGSEGV, SIGFPE,  SIGILL,  SIGABRT};

bool stdinIsTerminal() {
    static const bool terminal = isatty(STDIN_FILENO);
    return terminal;
}

// A job of the shell's that is not in the foreground must leave the terminal
// alone: reading it or changing it would stop the job. A terminal that is
// not our controlling one (under setsid, say) has no foreground for us.
bool inBackground() {
    if (!stdinIsTerminal()) return false;
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground != -1 && foreground != getpgrp();
}

// Async-signal-safe: only tcgetattr, tcsetattr and the job's own tests.
void makeTerminalRaw() {
    if (!breakTaken || terminalRaw || terminalLent || !stdinIsTerminal() || inBackground()) return;
    termios current{};
    if (tcgetattr(STDIN_FILENO, &current) != 0) return;
    if (!terminalSaved) {
        savedTerminal = current;
        terminalSaved = 1;
    }
    termios raw = savedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Set before the change, so that a signal arriving in between restores.
    terminalRaw = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) terminalRaw = 0;
}

// Gives the terminal its settings back; async-signal-safe.
void restoreTerminalSettings() {
    if (!terminalRaw) return;
    // Also from the background (a job stopped and resumed with bg): with
    // SIGTTOU blocked the change is made instead of stopping us.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    terminalRaw = 0;
}

// Keyboard buffer: one producer (the monitor) moves keyTail, tevo alone moves keyHead.
int takeBufferedKey() {
    if (!machineBytes()) return -1;
    MachineState& state = machineState();
    std::atomic_ref<std::uint32_t> head(state.keyHead);
    std::atomic_ref<std::uint32_t> tail(state.keyTail);
    std::uint32_t h = head.load(std::memory_order_relaxed);
    if (h == tail.load(std::memory_order_acquire)) return -1;
    int key = state.keys[h % kKeyBufferSize];
    head.store(h + 1, std::memory_order_release);
    return key;
}

void dropBufferedKeys() {
    if (!machineBytes()) return;
    MachineState& state = machineState();
    std::atomic_ref<std::uint32_t>(state.keyHead)
        .store(std::atomic_ref<std::uint32_t>(state.keyTail).load(std::memory_order_acquire),
               std::memory_order_release);
}

// One byte from standard input if one can be read within timeoutMs (-1:
// none yet). At its end, or when it is closed or broken, the key that ends
// a wait.
int readInputKey(int timeoutMs) {
    if (inputEnded) return kEndOfInputKey;
    // A background job does not read the terminal: that would stop it.
    if (inBackground()) {
        if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
        return -1;
    }
    makeTerminalRaw();  // back in the foreground (fg after a start in the background)
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, timeoutMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return -1;
    if (ready < 0 || (p.revents & POLLNVAL)) {
        inputEnded = true;
        return kEndOfInputKey;
    }
    unsigned char c = 0;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    inputEnded = true;
    return kEndOfInputKey;
}

void restoreTerminalNow() {
    restoreTerminalSettings();
    consoleRestoreTerminal();
}

// Puts the terminal back and removes what is half-written, then lets the
// signal end the program as it would have: the exit status still names the
// signal. A saver that runs is ended too, and its companion palette file
// removed (hostFileRemoveTemporaries).
void restoreAndReraise(int signal) {
    int savedErrno = errno;
    restoreTerminalNow();
    if (pid_t saver = runningChild(); saver > 0) {
        bool fault = signal == SIGBUS || signal == SIGSEGV || signal == SIGFPE || signal == SIGILL ||
                     signal == SIGABRT || signal == SIGTRAP || signal == SIGSYS;
        kill(saver, fault ? SIGTERM : signal);
    }
    hostFileEndingProgram();
    hostFileRemoveTemporaries();
    releaseMachineLock();
    if (signal == SIGBUS) reportMachineFault();
    std::signal(signal, SIG_DFL);
    errno = savedErrno;
    raise(signal);  // delivered when the handler returns
}

// From elsewhere (kill -INT) once the break is taken: the key Ctrl-C, as the
// terminal's Ctrl-C is. While a saver runs, it is the saver's (as for a
// program started through a command interpreter).
void takeInterruptAsKey(int) {
    if (!terminalLent) ctrlCPending = 1;
}

// A stop (kill -TSTP, or ^Z from a cooked terminal) gives the terminal back
// first; the return (SIGCONT) makes it raw again if we are in the foreground.
void stopWithTerminalRestored(int) {
    int savedErrno = errno;
    restoreTerminalSettings();
    consoleSuspendTerminal();
    struct sigaction stop {
    }, ours{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t tstp, old;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, &old);  // stops here until SIGCONT
    sigprocmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    makeTerminalRaw();
    if (!inBackground()) consoleResumeTerminal();
    errno = savedErrno;
}

void resumeTerminal(int) {
    int savedErrno = errno;
    makeTerminalRaw();
    if (!inBackground()) consoleResumeTerminal();
    errno = savedErrno;
}

void installHandler(int signal, void (*handler)(int)) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;  // ignored by whoever started us: stays so
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    for (int other : {SIGTSTP, SIGCONT, SIGINT}) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void installRestoringHandlers() {
    if (handlersInstalled) return;
    handlersInstalled = true;
    std::atexit(restoreTerminalNow);
    for (int signal : kEndingSignals) installHandler(signal, restoreAndReraise);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) installHandler(signal, restoreAndReraise);
    installHandler(SIGINT, takeInterruptAsKey);
    installHandler(SIGTSTP, stopWithTerminalRestored);
    installHandler(SIGCONT, resumeTerminal);
    std::signal(SIGXFSZ, SIG_IGN);
}

// A SIGINT taken as Ctrl-C comes first: it is never type-ahead to drop.
int takePendingInterrupt() {
    if (!ctrlCPending) return -1;
    ctrlCPending = 0;
    return kCtrlC;
}

}  // namespace

int keyboardPoll() {
    if (int key = takePendingInterrupt(); key >= 0) return key;
    int key = takeBufferedKey();
    if (key >= 0) return key;
    key = readInputKey(0);
    // The end of input is no key waiting: polling never invents one.
    return inputEnded && key == kEndOfInputKey ? -1 : key;
}

int keyboardWait() {
    // What was written before the wait is seen while it lasts, also through
    // a pipe (tevo -K *.ASK | tee log).
    consoleFlush();
    while (true) {
        if (int key = takePendingInterrupt(); key >= 0) return key;
        int key = takeBufferedKey();
        if (key >= 0) return key;
        key = readInputKey(kWaitSliceMs);
        if (key >= 0) return key;
    }
}

void keyboardFlush() {
    dropBufferedKeys();
    // Only a terminal's type-ahead is dropped. Standard input that is not a
    // terminal is a script of keys: each of them is meant for a wait.
    if (stdinIsTerminal() && !inBackground()) tcflush(STDIN_FILENO, TCIFLUSH);
}

void keyboardTakeBreak() {
    installRestoringHandlers();
    breakTaken = 1;
    makeTerminalRaw();  // a background job leaves the terminal to the foreground one
}

void keyboardRestore() { restoreTerminalNow(); }

void keyboardStartRun() { dropBufferedKeys(); }

void keyboardLendTerminal() {
    terminalLent = 1;
    restoreTerminalSettings();
}

void keyboardTakeTerminalBack() {
    terminalLent = 0;
    makeTerminalRaw();
}
