// runCommand without a command interpreter: the program is started directly
// with its arguments, so a blank, quote or ";" in a file name is just part
// of that name. The child shares the terminal and the machine (TEVO_MACHINE
// is passed on) and is waited for; what it does is not looked at.
#include "machine/command_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/child_process.h"
#include "machine/console.h"
#include "host/dos_files.h"
#include "machine/keyboard.h"
#include "machine/machine.h"

namespace {

// The longest line a DOS command interpreter takes after its "/c ".
constexpr std::size_t kCommandLineLimit = 123;

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A name with a "/" is a path; a bare name is looked up beside the running
// program, then in the directories of PATH (empty entries, which would mean
// the current directory, are passed over).
std::string findProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    std::string beside = runningProgramDirectory();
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

}  // namespace

int runCommand(std::string_view line, const std::vector<std::string>& arguments) {
    if (line.size() > kCommandLineLimit || arguments.empty()) {
        errno = E2BIG;
        return -1;
    }
    std::vector<std::string> hostArguments;
    for (const std::string& argument : arguments) {
        bool ok = false;
        hostArguments.push_back(sjisToHost(argument, &ok));
        if (!ok) {
            errno = EILSEQ;
            return -1;
        }
    }
    std::string program = findProgram(hostArguments[0]);
    if (program.empty()) {
        errno = ENOENT;
        return -1;
    }

    std::vector<char*> argv;
    for (std::string& argument : hostArguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The machine this run uses, however it was found.
    std::string machineVariable = std::string("TEVO_MACHINE=") + machinePath();
    std::vector<char*> envp = childEnvironment(machineVariable);

    // A failed exec says why through a pipe that a successful one closes.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    // What tevo wrote comes before anything the program writes.
    consoleFlush();
    // The program gets the terminal as it was: its Ctrl-C interrupts the
    // program, not tevo. A signal that ends tevo meanwhile ends it too
    // (with no signal between the fork and the note of the child).
    keyboardLendTerminal();
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    pid_t child = fork();
    const int forkError = errno;
    if (child == 0) {
        close(report[0]);
        resetForExec();
        execve(program.c_str(), argv.data(), envp.data());
        int error = errno;
        [[maybe_unused]] ssize_t n = write(report[1], &error, sizeof error);
        _exit(127);
    }
    if (child > 0) noteRunningChild(child);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    close(report[1]);
    int execError = 0;
    ssize_t got = 0;
    while (child > 0 && (got = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    noteRunningChild(0);
    keyboardTakeTerminalBack();
    if (child < 0) {
        errno = forkError;
        return -1;
    }
    if (got == static_cast<ssize_t>(sizeof execError)) {
        errno = execError;
        return -1;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}
