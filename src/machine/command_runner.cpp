// runCommand without a command interpreter: the program is started directly
// with its arguments, so a blank, quote or ";" in a file name is just part
// of that name. The child shares the terminal and the machine (TEVO_MACHINE
// is passed on) and is waited for; what it does is not looked at.
#include "display/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/console.h"
#include "machine/dos_files.h"
#include "machine/machine.h"

extern char** environ;

namespace {

// The longest line a DOS command interpreter takes after its "/c ".
constexpr std::size_t kCommandLineLimit = 123;

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string directoryOfRunningProgram() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

// A name with a "/" is a path; a bare name is looked up beside the running
// program, then in the directories of PATH (empty entries, which would mean
// the current directory, are passed over).
std::string findProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    std::string beside = directoryOfRunningProgram();
    if (!beside.empty() && isExecutableFile(beside + name)) return beside + name;
    const char* searchPath = std::getenv("PATH");
    std::string_view rest = searchPath ? searchPath : "";
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view directory = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (directory.empty()) continue;
        std::string candidate(directory);
        candidate.push_back('/');
        candidate.append(name);
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

// Runs in the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void execProgram(const char* program, char* const* argv, char* const* envp) {
    close_range(3, ~0u, 0);
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGCHLD}) std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program, argv, envp);
    _exit(127);
}

}  // namespace

void runCommand(std::string_view line, const std::vector<std::string>& arguments) {
    if (line.size() > kCommandLineLimit || arguments.empty()) return;
    std::vector<std::string> hostArguments;
    for (const std::string& argument : arguments) {
        bool ok = false;
        hostArguments.push_back(sjisToHost(argument, &ok));
        if (!ok) return;
    }
    std::string program = findProgram(hostArguments[0]);
    if (program.empty()) return;

    std::vector<char*> argv;
    for (std::string& argument : hostArguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The machine this run uses, however it was found.
    std::string machineVariable = std::string("TEVO_MACHINE=") + machinePath();
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TEVO_MACHINE=", 13) != 0) envp.push_back(*e);
    }
    envp.push_back(machineVariable.data());
    envp.push_back(nullptr);

    // What tevo wrote comes before anything the program writes.
    consoleFlush();
    pid_t child = fork();
    if (child < 0) return;
    if (child == 0) execProgram(program.c_str(), argv.data(), envp.data());
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}
