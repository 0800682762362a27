#include "host/child_process.h"

#include <climits>
#include <csignal>
#include <cstring>

#include <unistd.h>

extern char** environ;

namespace {
volatile sig_atomic_t waitedChild = 0;
}

void noteRunningChild(pid_t child) { waitedChild = child; }
pid_t runningChild() { return static_cast<pid_t>(waitedChild); }

std::string runningProgramDirectory() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string path(self, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

std::vector<char*> childEnvironment(std::string& machineVariable) {
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TEVO_MACHINE=", 13) != 0) envp.push_back(*e);
    }
    envp.push_back(machineVariable.data());
    envp.push_back(nullptr);
    return envp;
}

void resetForExec() {
    close_range(3, ~0u, 0);
    // Every handler is reset by exec itself; SIGXFSZ stays ignored, so that
    // a saver's write past the file-size limit fails instead of killing it.
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGCHLD}) std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}
