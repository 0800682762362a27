// The monitor is started detached, in a session of its own, so it outlives
// tevo and no terminal signal reaches it; a double fork leaves no zombie.
#include "machine/monitor_launch.h"

#include "host/child_process.h"
#include "machine/machine.h"
#include "machine/monitor_presence.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Only the variables are looked at, no connection is tried; one set to an empty string counts as
// unset.
bool displayIsReachable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

std::string monitorProgramPath() {
    std::string directory = runningProgramDirectory();
    if (directory.empty()) return {};
    // Joined without a separator, so the directory must come with its trailing slash.
    std::string path = directory + "tevo-monitor";
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// The monitor runs from "/", so the machine path it gets must be absolute.
std::string absoluteMachinePath() {
    std::string path = machinePath();
    // A memory machine has an empty path; it stays empty here and the caller then starts nothing.
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return {};
    return std::string(cwd) + "/" + path;
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void execMonitor(const char* program, char* const* argv, char* const* envp) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // With 0, 1 or 2 closed, open may return one of them; closing it would undo the
        // redirection.
        if (null > 2) close(null);
    }
    resetForExec();
    if (chdir("/") != 0) _exit(127);
    execve(program, argv, envp);
    _exit(127);
}

}  // namespace

MonitorStart startMonitorIfWanted(bool allowed, bool keyWait, bool batchOutput,
                                  const std::vector<std::string>& arguments) {
    if (!allowed || !(keyWait || (isatty(STDOUT_FILENO) && !batchOutput))) return MonitorStart::NotWanted;
    if (!displayIsReachable()) return MonitorStart::NoDisplay;
    // The order matters: monitorIsShowing reads the machine's state, so there must be a machine
    // first.
    if (!machineBytes() || monitorIsShowing()) return MonitorStart::Showing;
    std::string program = monitorProgramPath();
    std::string machine = absoluteMachinePath();
    if (program.empty() || machine.empty()) return MonitorStart::Showing;

    // All strings and arrays are built before the fork, since the child may not allocate; argv
    // points into program and words, which must stay unchanged until then.
    std::string machineVariable = "TEVO_MACHINE=" + machine;
    std::vector<char*> envp = childEnvironment(machineVariable);
    std::vector<std::string> words = arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child < 0) return MonitorStart::Showing;
    if (child == 0) {
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) execMonitor(program.c_str(), argv.data(), envp.data());
        // _exit, not exit: exit handlers run here could unlock the machine, whose flock is shared
        // across fork, while tevo still runs.
        _exit(0);
    }
    int status = 0;
    // The child ends right after its fork, so this wait is short; a signal must not cut it off, or
    // the child stays a zombie.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return MonitorStart::Showing;
}
