#include "support/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testkit {

namespace {

long long nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

long long nowMs() { return nowUs() / 1000; }

// The parent's ends of every child still running: a child that runs a body
// (no exec to close them) must not hold another child's input open.
std::set<int>& parentEnds() {
    static std::set<int> ends;
    return ends;
}

void keep(int fd) {
    if (fd >= 0) parentEnds().insert(fd);
}

void release(int& fd) {
    if (fd < 0) return;
    parentEnds().erase(fd);
    close(fd);
    fd = -1;
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

void makePipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a child that does not read it: EPIPE, ignored
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// In the child: the descriptors, the session, the environment, the limits.
[[noreturn]] void becomeChild(const Options& o, int in[2], int out[2], int err[2], int master, int slave) {
    if (o.terminal) {
        setsid();
        if (o.controllingTerminal) ioctl(slave, TIOCSCTTY, 0);
    }
    int null = open("/dev/null", O_RDWR);
    int log = o.outputFile.empty() ? -1 : open(o.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int stdinFd = o.terminal ? slave : in[0] >= 0 ? in[0] : null;
    int stdoutFd = o.terminal ? slave : log >= 0 ? log : out[1];
    int stderrFd = o.terminal && !o.errorsApart ? slave
                   : o.discardErrors            ? null
                   : log >= 0                   ? log
                   : o.errorsWithOutput         ? stdoutFd
                                                : err[1];
    dup2(stdinFd, 0);
    dup2(stdoutFd, 1);
    dup2(stderrFd, 2);
    if (o.closeInput) close(0);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], master, slave, null, log}) {
        if (fd > 2) close(fd);
    }
    for (int fd : parentEnds()) close(fd);
    exec(o);
}

}  // namespace

void exec(const Options& o) {
    if (!o.workingDirectory.empty() && chdir(o.workingDirectory.c_str()) != 0) _exit(127);
    for (const auto& [name, value] : o.env) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    for (const auto& [resource, value] : o.limits) {
        rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        setrlimit(resource, &limit);
        // A write past the limit then fails with EFBIG, as on a full disk.
        if (resource == RLIMIT_FSIZE && !o.fileSizeSignalToProgram) signal(SIGXFSZ, SIG_IGN);
    }
    // No supplementary groups either: root's would open group-root files.
    if (o.user != static_cast<uid_t>(-1) && (setgroups(0, nullptr) != 0 || setgid(o.user) != 0 || setuid(o.user) != 0))
        _exit(126);
    // The test runner may ignore some signals; the child starts as a shell's would.
    for (int s : {SIGTERM, SIGHUP, SIGPIPE, SIGINT, SIGQUIT, SIGTSTP}) signal(s, SIG_DFL);
    // An ordinary exit: what the program's atexit work does is under test too.
    if (o.body) std::exit(o.body());

    close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    for (int fd : o.keepDescriptors) fcntl(fd, F_SETFD, 0);
    std::vector<std::string> words = o.argv;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

Process::Process(const Options& processOptions) : options_(processOptions) {
    if (options_.argv.empty() && !options_.body) throw std::invalid_argument("nothing to run");
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (options_.terminal) {
        winsize size{options_.terminalRows, options_.terminalColumns, options_.terminalWidthPixels,
                     options_.terminalHeightPixels};
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        tcgetattr(slave_, &initial_);
    } else if (!options_.closeInput && !options_.nullInput) {
        makePipe(in);
    }
    if (!options_.terminal && options_.outputFile.empty()) makePipe(out);
    if ((!options_.terminal || options_.errorsApart) && options_.outputFile.empty() && !options_.discardErrors &&
        !options_.errorsWithOutput) {
        makePipe(err);
    }
    // Small input is in the pipe before the child starts, so that a key
    // check that never waits finds it; more follows after the start.
    std::size_t early = in[1] >= 0 && options_.input.size() <= PIPE_BUF ? options_.input.size() : 0;
    if (early > 0) writeAll(in[1], options_.input.data(), early);

    startUs_ = nowUs();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) becomeChild(options_, in, out, err, master_, slave_);

    for (int fd : {in[0], out[1], err[1]}) {
        if (fd >= 0) close(fd);
    }
    input_ = options_.terminal ? -1 : in[1];
    out_ = out[0];
    err_ = err[0];
    // The terminal ends (EIO) once the child and what it started close it.
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
    for (int fd : {input_, out_, err_, master_}) keep(fd);
    deadlineMs_ = nowMs() + options_.timeoutMs;
    // A child that does not read its input gets EPIPE, ignored.
    signal(SIGPIPE, SIG_IGN);
    if (options_.input.size() > early) {
        int to = options_.terminal ? master_ : input_;
        if (to >= 0) writeAll(to, options_.input.data() + early, options_.input.size() - early);
    }
    if (!options_.keepInputOpen) release(input_);
}

Process::~Process() {
    stop();
    closeAll();
}

void Process::closeAll() {
    for (int* fd : {&input_, &out_, &err_, &master_, &slave_}) release(*fd);
}

std::string Process::readUntil(const std::string& text, int timeoutMs) {
    int from = master_ >= 0 ? master_ : out_;
    std::string got;
    char buffer[4096];
    while (from >= 0 && got.find(text) == std::string::npos) {
        pollfd p{from, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

bool Process::write(const std::string& bytes) {
    int to = master_ >= 0 ? master_ : input_;
    return to >= 0 && ::write(to, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void Process::closeInput() { release(input_); }

int Process::poll() {
    if (pid_ < 0) return exitCode_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return -1;
    pid_ = -1;
    exitCode_ = exitCodeOf(status);
    return exitCode_;
}

int Process::wait(int timeoutMs) {
    for (long long end = nowMs() + timeoutMs; poll() < 0 && pid_ >= 0;) {
        if (nowMs() >= end) {
            stop();
            return -1;
        }
        usleep(2000);
    }
    return exitCode_;
}

void Process::stop() {
    if (pid_ < 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    exitCode_ = -1;
}

Result Process::finish() {
    Result result;
    pollfd fds[2] = {{master_ >= 0 ? master_ : out_, POLLIN, 0}, {err_, POLLIN, 0}};
    bool signalled = options_.signal == 0;
    if (!signalled && options_.signalAfterUs >= 0) {
        long long left = startUs_ + options_.signalAfterUs - nowUs();
        if (left > 0) usleep(static_cast<useconds_t>(left));
        kill(pid_, options_.signal);
        signalled = true;
    }
    char buffer[65536];
    for (;;) {
        bool exited = poll() >= 0 || pid_ < 0;
        bool pipesOpen = (fds[0].fd >= 0 && master_ < 0) || fds[1].fd >= 0;
        if (!pipesOpen && master_ < 0) {
            // Nothing more to read: the exit is all that is left.
            if (!exited) wait(static_cast<int>(std::max(0LL, deadlineMs_ - nowMs())));
            break;
        }
        int ready = ::poll(fds, 2, exited && master_ >= 0 ? 0 : 50);
        bool gotData = false;
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                gotData = true;
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // the end of the pipe (or EIO of the terminal)
            }
        }
        if (!signalled && pid_ >= 0 && result.out.find(options_.signalWhenOutputHas) != std::string::npos) {
            kill(pid_, options_.signal);
            signalled = true;
        }
        // A terminal never ends while this side holds it: the run is done
        // when the child is and nothing more is waiting there.
        if (exited && master_ >= 0 && !gotData) break;
        if (nowMs() > deadlineMs_) {
            if (!exited) stop();
            break;
        }
    }
    if (master_ >= 0) {
        termios after{};
        tcgetattr(master_, &after);
        result.terminalRestored = sameSettings(initial_, after);
    }
    result.exitCode = exitCode_;
    closeAll();
    return result;
}

Result run(const Options& processOptions) {
    Process child(processOptions);
    return child.finish();
}

Result runBody(const std::function<int()>& body, Options processOptions) {
    processOptions.body = body;
    return run(processOptions);
}

}  // namespace testkit
