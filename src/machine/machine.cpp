// The machine file: found, created and checked here, then mapped shared.
// A new file is made complete as an unnamed file (or, where the file system
// has none, under a temporary name) and linked into place, so no process
// ever maps a half-made machine and a failed make leaves nothing.
#include "machine/machine.h"
#include "host/sjis.h"

#include "host/host_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::uint8_t* mappedBytes = nullptr;
int machineFd = -1;  // kept open (close-on-exec) for the run lock
std::string resolvedPath;
bool createWhenMissing = true;

const char* programName() { return program_invocation_short_name; }

void reportMachineError(const char* what, const std::string& path, int error) {
    std::fprintf(stderr, "%s: %s %s: %s\n", programName(), what, path.c_str(), std::strerror(error));
}

void initialiseState(MachineState& state) {
    std::memcpy(state.magic, kMachineMagic, sizeof state.magic);
    state.version = kMachineVersion;
    state.fileBytes = static_cast<std::uint32_t>(kMachineFileBytes);
}

// A directory of our own, created 0700 when missing; refused unless it is a
// real directory (not a link), owned by us and closed to others.
int openPrivateDirectory(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Whether nobody else can put another file in the machine's place: the
// directory is ours (or root's) and nobody else may write it, unless it is
// sticky (as /tmp), where nobody else may rename or remove our file.
bool directoryIsClosed(int dirFd) {
    struct stat st {};
    if (fstat(dirFd, &st) != 0) return false;
    if (st.st_uid != geteuid() && st.st_uid != 0) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// The directory the file lies in (open) and its name there.
int locateMachine(int& dirFd, std::string& name) {
    if (const char* named = std::getenv("TEVO_MACHINE"); named && *named) {
        resolvedPath = named;
        std::size_t slash = resolvedPath.rfind('/');
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : resolvedPath.substr(0, slash);
        name = slash == std::string::npos ? resolvedPath : resolvedPath.substr(slash + 1);
        dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0 || name.empty()) {
            reportMachineError("cannot use the machine file", resolvedPath, dirFd < 0 ? errno : EISDIR);
            if (dirFd >= 0) close(dirFd);
            return -1;
        }
        if (!directoryIsClosed(dirFd)) {
            std::fprintf(stderr,
                         "%s: the machine file %s lies in a directory that another user can change (%s); "
                         "set TEVO_MACHINE to a path in a directory of your own\n",
                         programName(), resolvedPath.c_str(), dir.c_str());
            close(dirFd);
            return -1;
        }
        return 0;
    }
    std::string dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        dir = std::string(runtime) + "/tevo";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tevo-" + std::to_string(geteuid());
    }
    name = "pc98.vm";
    resolvedPath = dir + "/" + name;
    dirFd = openPrivateDirectory(dir);
    if (dirFd < 0) {
        reportMachineError("cannot use the machine directory", dir, errno);
        return -1;
    }
    return 0;
}

// Gives every page of the file its disk blocks now: a store into a page
// the disk has no room for would otherwise kill the program (SIGBUS).
int reserveBlocks(int fd) {
    int error = posix_fallocate(fd, 0, static_cast<off_t>(kMachineFileBytes));
    if (error == 0 || error == EOPNOTSUPP || error == EINVAL) return 0;  // EOPNOTSUPP: not on this file system
    errno = error;
    return -1;
}

// Fills a new machine file: its size, its blocks and its header.
bool fillNewMachine(int fd) {
    MachineState state{};
    initialiseState(state);
    return ftruncate(fd, static_cast<off_t>(kMachineFileBytes)) == 0 && reserveBlocks(fd) == 0 &&
           pwrite(fd, &state, sizeof state, kMachineStateOffset) == static_cast<ssize_t>(sizeof state);
}

// A write past the file-size limit fails (EFBIG) instead of killing us, for
// as long as this lives.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &previous_);
    }
    ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &previous_, nullptr); }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction previous_ {};
};

// An unnamed complete machine linked to name; EEXIST when another process
// was first, EOPNOTSUPP where the file system has no unnamed files.
int createUnnamedMachine(int dirFd, const std::string& name) {
    int fd = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EISDIR || errno == EINVAL || errno == ENOENT) errno = EOPNOTSUPP;
        return -1;
    }
    int rc = -1;
    if (fillNewMachine(fd)) {
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
        rc = linkat(AT_FDCWD, procPath, dirFd, name.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT) rc = linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH);
    }
    int error = errno;
    close(fd);
    errno = error;
    return rc;
}

// Makes a complete zero-filled machine, then links it to name; EEXIST when
// another process was first. Where there are no unnamed files, a temporary
// name first, removed on every path but a kill.
int createMachine(int dirFd, const std::string& name) {
    FileSizeSignalIgnored keepGoing;
    if (createUnnamedMachine(dirFd, name) == 0) return 0;
    if (errno != EOPNOTSUPP) return -1;
    std::string temporary = "." + name + "." + std::to_string(getpid()) + ".new";
    unlinkat(dirFd, temporary.c_str(), 0);
    int fd = openat(dirFd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    bool made = fillNewMachine(fd);
    int error = errno;
    close(fd);
    int rc = -1;
    if (made) {
        rc = linkat(dirFd, temporary.c_str(), dirFd, name.c_str(), 0);
        error = errno;
        if (rc != 0 && error != EEXIST) {
            // No hard links here (some file systems): an exclusive rename is
            // the next best thing.
            rc = renameat2(dirFd, temporary.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE);
            error = errno;
        }
    }
    unlinkat(dirFd, temporary.c_str(), 0);
    errno = error;
    return rc;
}

int openExistingOrCreate(int dirFd, const std::string& name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = openat(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT || !createWhenMissing) return fd;
        if (createMachine(dirFd, name) != 0 && errno != EEXIST) return -1;
    }
    return -1;
}

bool stateIsValid(const MachineState& state) {
    return std::memcmp(state.magic, kMachineMagic, sizeof state.magic) == 0 && state.version == kMachineVersion &&
           state.fileBytes == kMachineFileBytes;
}

void refuse(const char* why) {
    std::fprintf(stderr,
                 "%s: %s is not a tevo machine file (%s); it is left as it is: remove it or set "
                 "TEVO_MACHINE to another path\n",
                 programName(), resolvedPath.c_str(), why);
}

// Fds 0..2 closed at start would be handed out to the first files opened,
// and a file would then be read as the keyboard or written as the console.
__attribute__((constructor)) void guardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) close(opened);
        }
    }
}

void reportFaultAndEnd(int signal) {
    reportMachineFault();
    std::signal(signal, SIG_DFL);
    raise(signal);  // delivered when the handler returns
}

void installFaultHandler() {
    struct sigaction old {};
    sigaction(SIGBUS, nullptr, &old);
    if (old.sa_handler != SIG_DFL) return;  // someone has a handler of their own
    struct sigaction action {};
    action.sa_handler = reportFaultAndEnd;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

void reportMachineFault() {
    struct stat st {};
    int fd = machineFd;
    if (fd < 0 || fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) >= kMachineFileBytes) return;
    static constexpr char kCutShort[] = ": the machine file was cut short by another program while in use\n";
    const char* name = programName();
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, name, std::strlen(name));
    n = write(STDERR_FILENO, kCutShort, sizeof kCutShort - 1);
}

int openMachine() {
    if (mappedBytes) return 0;
    int dirFd = -1;
    std::string name;
    if (locateMachine(dirFd, name) != 0) return -1;
    int fd = openExistingOrCreate(dirFd, name);
    int error = errno;
    close(dirFd);
    if (fd < 0) {
        reportMachineError(error == ELOOP ? "refusing the symbolic link" : "cannot open or create the machine file",
                           resolvedPath, error);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        refuse("not a regular file");
        return -1;
    }
    if (st.st_uid != geteuid()) {
        close(fd);
        refuse("owned by another user");
        return -1;
    }
    // Another user could truncate it under us (SIGBUS), type keys into it
    // or fake a monitor.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        refuse("others may write it");
        return -1;
    }
    if (static_cast<std::uint64_t>(st.st_size) != kMachineFileBytes) {
        close(fd);
        std::string why = std::to_string(st.st_size) + " bytes, not " + std::to_string(kMachineFileBytes);
        refuse(why.c_str());
        return -1;
    }
    // Only a file tevo made is a machine: it gets its magic before it has
    // its name. A file of zeros is someone else's, however large.
    MachineState onDisk{};
    if (pread(fd, &onDisk, sizeof onDisk, kMachineStateOffset) != static_cast<ssize_t>(sizeof onDisk) ||
        !stateIsValid(onDisk)) {
        close(fd);
        refuse("wrong magic or version");
        return -1;
    }
    int reserved = 0;
    {
        FileSizeSignalIgnored keepGoing;  // under a file-size limit below the machine's size
        reserved = reserveBlocks(fd);
        if (reserved != 0 && errno == EFBIG) reserved = 0;  // no growth allowed, and none needed
    }
    if (reserved != 0) {  // a file copied by hand may have holes
        reportMachineError("no room on the disk for the machine file", resolvedPath, errno);
        close(fd);
        return -1;
    }
    void* map = mmap(nullptr, kMachineFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        reportMachineError("cannot map the machine file", resolvedPath, errno);
        close(fd);
        return -1;
    }
    auto* bytes = static_cast<std::uint8_t*>(map);
    auto& state = *reinterpret_cast<MachineState*>(bytes + kMachineStateOffset);
    if (!stateIsValid(state)) {
        munmap(map, kMachineFileBytes);
        close(fd);
        refuse("wrong magic or version");
        return -1;
    }
    mappedBytes = bytes;
    machineFd = fd;
    hostFileNoteInUse(fd);  // no output of the run may replace it
    installFaultHandler();
    return 0;
}

// The lock is given up by hand, last thing at exit: the kernel drops it only
// with the last reference to the file, which a thread of the run (the PNG
// encoders) may hold for a moment after the exit status is seen, and the
// next tevo would find the machine taken.
namespace {
void unlockMachineAtExit() {
    if (machineFd >= 0) flock(machineFd, LOCK_UN);
}
}  // namespace

int lockMachineForRun() {
    if (machineFd < 0) return 0;  // a memory machine is never shared
    // A tevo that was killed keeps its lock until the kernel has torn the
    // whole process down, a moment after its end is seen: wait for that
    // before refusing, 50 tries 20 ms apart.
    int rc = -1;
    for (int attempt = 0; attempt < 50; ++attempt) {
        rc = flock(machineFd, LOCK_EX | LOCK_NB);
        if (rc == 0 || errno != EWOULDBLOCK) break;
        timespec pause{0, 20'000'000};
        nanosleep(&pause, nullptr);
    }
    if (rc == 0) {
        static bool registered = false;
        if (!registered) registered = std::atexit(unlockMachineAtExit) == 0;
        return 0;
    }
    if (errno == EWOULDBLOCK) {
        std::fprintf(stderr,
                     "%s: another tevo is running on the machine %s; wait for it to end, or give this "
                     "run a machine of its own: --machine=memory (nothing kept, for scripts that run "
                     "several at once) or --machine=FILE\n",
                     programName(), resolvedPath.c_str());
    } else {
        reportMachineError("cannot lock the machine file", resolvedPath, errno);
    }
    return -1;
}

void releaseMachineLock() {
    if (machineFd >= 0) flock(machineFd, LOCK_UN);
}

int openExistingMachine() {
    createWhenMissing = false;
    int status = openMachine();
    createWhenMissing = true;
    return status;
}

void useMemoryMachine() {
    static std::uint8_t memory[kMachineFileBytes];
    std::memset(memory, 0, sizeof memory);
    mappedBytes = memory;
    resolvedPath.clear();
    initialiseState(machineState());
}

namespace {
thread_local std::uint8_t* threadMachine = nullptr;
}

std::uint8_t* attachThreadMachine(std::uint8_t* bytes) {
    std::uint8_t* previous = threadMachine;
    threadMachine = bytes;
    return previous;
}

std::uint8_t* machineBytes() { return threadMachine ? threadMachine : mappedBytes; }

const char* machinePath() { return resolvedPath.c_str(); }

void notePictureInWork(std::string_view name) {
    char* out = machineState().pictureInWork;
    constexpr std::size_t kRoom = sizeof(MachineState::pictureInWork) - 1;
    std::size_t length = 0;
    while (length < name.size()) {
        std::size_t step = sjisCharLength(name, length);
        if (length + step > kRoom) break;
        length += step;
    }
    std::memcpy(out, name.data(), length);
    std::memset(out + length, 0, kRoom + 1 - length);
}
