// The keyboard: the machine's keyboard buffer (filled by the monitor) and
// standard input. A terminal goes raw once Ctrl-C is to be a key; any other
// standard input is a script of keys, read as it comes.
#include "machine/keyboard.h"

#include "machine/console.h"
#include "machine/host_file.h"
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
volatile sig_atomic_t terminalRaw = 0;
bool handlersInstalled = false;
bool inputEnded = false;

// Signals that end the program: the ones a user or the system sends, and
// the faults (a crash, or a machine file cut short under us: SIGBUS).
constexpr int kRestoringSignals[] = {SIGTERM, SIGHUP, SIGPIPE, SIGINT, SIGQUIT,
                                     SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGABRT};

bool stdinIsTerminal() {
    static const bool terminal = isatty(STDIN_FILENO);
    return terminal;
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
    if (stdinIsTerminal() && tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
        return -1;
    }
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
    if (terminalRaw) {
        // Also from the background (a job stopped and resumed with bg):
        // with SIGTTOU blocked the change is made instead of stopping us.
        sigset_t ttou, old;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &old);
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        terminalRaw = 0;
    }
    consoleRestoreTerminal();
}

// Puts the terminal back, then lets the signal end the program as it would
// have: the exit status still names the signal.
void restoreAndReraise(int signal) {
    int savedErrno = errno;
    restoreTerminalNow();
    hostFileRemoveTemporaries();  // nothing half-written stays behind
    if (signal == SIGBUS) reportMachineFault();
    std::signal(signal, SIG_DFL);
    errno = savedErrno;
    raise(signal);  // delivered when the handler returns
}

void installRestoringHandlers() {
    if (handlersInstalled) return;
    handlersInstalled = true;
    std::atexit(restoreTerminalNow);
    for (int signal : kRestoringSignals) {
        struct sigaction old {};
        sigaction(signal, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // ignored by whoever started us: stays so
        struct sigaction action {};
        action.sa_handler = restoreAndReraise;
        sigemptyset(&action.sa_mask);
        for (int other : kRestoringSignals) sigaddset(&action.sa_mask, other);
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

int keyboardPoll() {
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
    if (stdinIsTerminal() && tcgetpgrp(STDIN_FILENO) == getpgrp()) tcflush(STDIN_FILENO, TCIFLUSH);
}

void keyboardTakeBreak() {
    installRestoringHandlers();
    // A background job leaves the terminal to the foreground one.
    if (terminalRaw || !stdinIsTerminal() || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    termios raw = savedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Set before the change, so that a signal arriving in between restores.
    terminalRaw = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) terminalRaw = 0;
}

void keyboardRestore() { restoreTerminalNow(); }

void keyboardStartRun() { dropBufferedKeys(); }

void keyboardPush(unsigned char key) {
    if (!machineBytes()) return;
    MachineState& state = machineState();
    std::atomic_ref<std::uint32_t> head(state.keyHead);
    std::atomic_ref<std::uint32_t> tail(state.keyTail);
    std::uint32_t t = tail.load(std::memory_order_relaxed);
    if (t - head.load(std::memory_order_acquire) >= kKeyBufferSize) return;  // full: the key is lost
    state.keys[t % kKeyBufferSize] = key;
    tail.store(t + 1, std::memory_order_release);
}
