// Running the real tevo as a shell would: standard output and error merged
// into one pipe, or on a terminal of its own.
#pragma once

#include "machine/child.h"
#include "support/e2e.h"

#include <map>
#include <string>
#include <vector>

#include <fcntl.h>

namespace cli {

// The environment of e2e runs, and then env (an empty value unsets).
inline void setEnvironment(const e2e::Sandbox& box, const std::map<std::string, std::string>& env) {
    e2e::setChildEnvironment(box.machineFile());
    for (const auto& [name, value] : env) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
    }
}

inline std::string readToEnd(int fd, int timeoutMs = 20000) {
    std::string text;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, timeoutMs) > 0) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;  // a terminal's master says EIO once the last slave is closed
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// tevo with standard output and error on one pipe, standard input empty.
inline e2e::RunResult runMerged(const e2e::Sandbox& box, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env = {}) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> words{e2e::binPath("tevo")};
    words.insert(words.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        if (chdir(box.dir().c_str()) != 0) _exit(127);
        setEnvironment(box, env);
        std::vector<char*> argv = e2e::argvOf(words);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    e2e::RunResult r;
    r.out = readToEnd(fds[0]);
    close(fds[0]);
    r.exitCode = child::waitExit(pid);
    return r;
}

// tevo on a new terminal (standard input, output and error): what the
// terminal received, "\n" as "\r\n".
inline e2e::RunResult runOnTerminal(const e2e::Sandbox& box, const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> words{e2e::binPath("tevo")};
    words.insert(words.end(), args.begin(), args.end());
    std::string dir = box.dir();
    child::Pty p = child::runOnPty([&] {
        if (chdir(dir.c_str()) != 0) return 127;
        setEnvironment(box, env);
        std::vector<char*> argv = e2e::argvOf(words);
        execv(argv[0], argv.data());
        return 127;
    });
    e2e::RunResult r;
    r.out = readToEnd(p.master);
    close(p.master);
    r.exitCode = child::waitExit(p.pid);
    return r;
}

}  // namespace cli
