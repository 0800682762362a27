#include "support/e2e.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace fs = std::filesystem;

std::string binPath(const std::string& program) { return std::string(TEVO_BIN_DIR) + "/" + program; }
std::string sourcePath(const std::string& relative) { return std::string(TEVO_SOURCE_DIR) + "/" + relative; }

std::vector<std::string> nameLines(const std::string& out, bool terminalOutput) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        if (terminalOutput && !line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') names.push_back(line.substr(1, line.size() - 2));
        start = end + 1;
    }
    return names;
}

std::vector<char*> argvOf(std::vector<std::string>& storage) {
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

void setChildEnvironment(const std::string& machineFile) {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TEVO_MACHINE", machineFile.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

std::string readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Sandbox::Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "tevo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

Sandbox::~Sandbox() {
    std::error_code ec;
    // Make everything removable again (tests take write bits away).
    for (auto it = fs::recursive_directory_iterator(dir_, ec); it != fs::recursive_directory_iterator(); ++it) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
}

void Sandbox::writeFile(const std::string& name, const std::string& bytes) const {
    fs::path p = path(name);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Sandbox::readFile(const std::string& name) const { return readHostFile(path(name)); }

bool Sandbox::exists(const std::string& name) const { return fs::exists(path(name)); }

void Sandbox::makeDirectory(const std::string& name) const { fs::create_directories(path(name)); }

std::string Sandbox::plane(int p) const {
    std::string m = machine();
    if (m.size() < 128048) return {};
    return m.substr(static_cast<std::size_t>(p) * 32000, 32000);
}

std::string Sandbox::paletteRegisters() const {
    std::string m = machine();
    if (m.size() < 128048) return {};
    return m.substr(128000, 48);
}

void drain(int outFd, int errFd, RunResult& result) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

RunResult Sandbox::run(const std::string& program, const std::vector<std::string>& args,
                       const RunOptions& options) const {
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
    std::string exe = binPath(program);
    std::vector<std::string> argStorage{exe};
    argStorage.insert(argStorage.end(), args.begin(), args.end());
    std::vector<char*> argv = argvOf(argStorage);
    std::string cwd = options.workingDirectory.empty() ? dir_ : options.workingDirectory;
    std::string machineVar = machineFile();
    // Small input is in the pipe before the child starts, so that a key
    // check that never waits (no -K) finds it; more follows after the fork.
    std::size_t early = options.input.size() <= PIPE_BUF ? options.input.size() : 0;
    if (early > 0 && write(inPipe[1], options.input.data(), early) != static_cast<ssize_t>(early)) {
        throw std::runtime_error("input pipe");
    }

    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        if (options.closeInput) close(0);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        setChildEnvironment(machineVar);
        for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
        signal(SIGPIPE, SIG_DFL);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // The input is small; a child that does not read it gets EPIPE, ignored.
    signal(SIGPIPE, SIG_IGN);
    if (options.input.size() > early) {
        ssize_t ignored = write(inPipe[1], options.input.data() + early, options.input.size() - early);
        (void)ignored;
    }
    close(inPipe[1]);
    RunResult result;
    drain(outPipe[0], errPipe[0], result);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace e2e
