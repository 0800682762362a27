#include "host/host_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Special: a device or FIFO of the user's own named as the target, written
// straight through as "wb" would (replacing it by a file would be worse).
enum class Kind { Unnamed, Named, InPlace, Special };

// A named temporary file not yet committed or abandoned, where the signal
// handler can find it. A name is ".tevo-", then what tells whose it is (the
// boot, the process id and the process's start time: a writer removes one
// whose process is gone, see removeLeftTemporaries), then random letters;
// at most kTemporaryNameBytes, so that it fits without an allocation.
constexpr std::size_t kTemporaryNameBytes = 63;
constexpr char kTemporaryPrefix[] = ".tevo-";
constexpr std::size_t kRandomLetters = 6;
struct PendingTemporary {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 noted
    int dirFd = -1;
    char name[kTemporaryNameBytes + 1] = {};
};
// Files written at once: a palette file, the PNGs waiting for their flush
// (up to 64), or the members of an archive (up to 31).
std::array<PendingTemporary, 96> pendingTemporaries;

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};
// A file as this process left it: the change time tells it from a later
// file that got the same inode, and from our file changed by someone else.
struct WrittenFile {
    FileId id;
    timespec changed;
    bool operator==(const WrittenFile& o) const {
        return id == o.id && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// Never destroyed, and made before any code runs: objects with static
// lifetimes may note a file before this file's own objects would be made
// and close it after they would be gone.
template <class T>
union Immortal {
    T value;
    constexpr Immortal() : value() {}
    ~Immortal() {}
};
std::mutex registryMutex;
constinit Immortal<std::vector<std::pair<int, FileId>>> filesInUseStore;  // by the descriptor that noted them
constinit Immortal<std::vector<WrittenFile>> filesWrittenStore;           // committed by this process
constinit Immortal<std::vector<std::pair<dev_t, int>>> deferredStore;     // a directory descriptor on each
std::vector<std::pair<int, FileId>>& filesInUse = filesInUseStore.value;
std::vector<WrittenFile>& filesWritten = filesWrittenStore.value;
std::vector<std::pair<dev_t, int>>& deferredFileSystems = deferredStore.value;
std::atomic<bool> noClobberForAll{false};
std::atomic<bool> namedOnly{false};

bool isInUse(const struct stat& st) {
    std::lock_guard lock(registryMutex);
    FileId id{st.st_dev, st.st_ino};
    return std::any_of(filesInUse.begin(), filesInUse.end(), [&](const auto& e) { return e.second == id; });
}

bool wasWrittenHere(const struct stat& st) {
    std::lock_guard lock(registryMutex);
    WrittenFile file{{st.st_dev, st.st_ino}, st.st_ctim};
    return std::find(filesWritten.begin(), filesWritten.end(), file) != filesWritten.end();
}

// Names in the making, process-wide. Blocking signals keeps them from the
// thread that makes a name, but a signal that ends the program may land on
// another thread (the PNG workers write too): its handler waits until no
// name is in the making, and from then on no thread starts one.
std::atomic<int> namesInTheMaking{0};
std::atomic<bool> programEnding{false};

// From the creation of a name until it is noted or renamed into place.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
        namesInTheMaking.fetch_add(1);
        if (programEnding.load()) {
            namesInTheMaking.fetch_sub(1);
            for (;;) pause();  // the program is ending: no new name
        }
    }
    ~SignalsBlocked() {
        namesInTheMaking.fetch_sub(1);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// The start of a process in clock ticks after the boot (the 22nd field of
// /proc/PID/stat): a process id used again has another. false when the
// process is gone.
bool readStartTime(pid_t pid, unsigned long long& start) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    const char* p = std::strrchr(text, ')');  // the command name may hold anything
    if (!p) return false;
    for (int field = 2; field < 22 && p; ++field) p = std::strchr(p + 1, ' ');
    return p && std::sscanf(p + 1, "%llu", &start) == 1;
}

// The first 8 letters of the boot's id: a temporary of another boot has a
// process id that means nothing now.
struct Stamp {
    char boot[9] = "00000000";
    unsigned long long start = 0;
};
const Stamp& stampOfThisRun() {
    static const Stamp stamp = [] {
        Stamp s;
        int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char id[8];
            if (read(fd, id, sizeof id) == static_cast<ssize_t>(sizeof id)) std::memcpy(s.boot, id, sizeof id);
            close(fd);
        }
        readStartTime(getpid(), s.start);
        return s;
    }();
    return stamp;
}

// Beginning with "." so that no directory search reports it.
void randomTemporaryName(char (&name)[kTemporaryNameBytes + 1]) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kRandomLetters] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        static std::atomic<unsigned> counter{0};
        unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + counter++ * 40503u;
        for (unsigned char& r : random) r = static_cast<unsigned char>(seed >>= 3);
    }
    char letters[kRandomLetters + 1] = {};
    for (std::size_t i = 0; i < kRandomLetters; ++i) letters[i] = kLetters[random[i] % (sizeof kLetters - 1)];
    const Stamp& stamp = stampOfThisRun();
    std::snprintf(name, sizeof name, "%s%s-%d-%llu-%s", kTemporaryPrefix, stamp.boot, static_cast<int>(getpid()),
                  stamp.start, letters);
}

// Whether name is a temporary of a writer on this boot that is gone (its
// process ended, or its id now belongs to another process).
bool isLeftByAnEndedWriter(const char* name) {
    const std::size_t prefix = sizeof kTemporaryPrefix - 1;
    if (std::strncmp(name, kTemporaryPrefix, prefix) != 0) return false;
    const Stamp& stamp = stampOfThisRun();
    if (std::strncmp(name + prefix, stamp.boot, 8) != 0 || name[prefix + 8] != '-') return false;
    int pid = 0, end = 0;
    unsigned long long start = 0;
    if (std::sscanf(name + prefix + 9, "%d-%llu-%n", &pid, &start, &end) != 2 || end == 0 || pid <= 0) return false;
    if (std::strlen(name + prefix + 9 + end) != kRandomLetters) return false;
    unsigned long long running = 0;
    return !readStartTime(pid, running) || running != start;
}

// Once a directory a run writes to: the temporaries that writers killed
// before their commit left there (SIGKILL gives no chance to remove them).
// Only regular files of the effective user's own, each named on standard
// error.
void removeLeftTemporaries(int dirFd) {
    static std::mutex sweptMutex;
    static std::vector<FileId> swept;
    struct stat dir {};
    if (fstat(dirFd, &dir) != 0) return;
    {
        std::lock_guard lock(sweptMutex);
        FileId id{dir.st_dev, dir.st_ino};
        if (std::find(swept.begin(), swept.end(), id) != swept.end()) return;
        swept.push_back(id);
    }
    int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* list = fdopendir(listFd);
    if (!list) {
        close(listFd);
        return;
    }
    while (const dirent* e = readdir(list)) {
        if (!isLeftByAnEndedWriter(e->d_name)) continue;
        struct stat st {};
        if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            continue;
        if (unlinkat(dirFd, e->d_name, 0) != 0) continue;
        char procPath[64], where[PATH_MAX] = ".";
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", dirFd);
        ssize_t n = readlink(procPath, where, sizeof where - 1);
        where[n > 0 ? n : 1] = '\0';
        std::fprintf(stderr, "%s: removed %s/%s, a temporary file that a killed writer left behind\n",
                     program_invocation_short_name, where, e->d_name);
    }
    closedir(list);
}

// With every signal blocked by the caller: a free slot noted with the name.
PendingTemporary* notePending(int dirFd, const char* name) {
    for (PendingTemporary& p : pendingTemporaries) {
        int expected = 0;
        if (!p.state.compare_exchange_strong(expected, 1)) continue;
        p.dirFd = dirFd;
        std::memcpy(p.name, name, std::strlen(name) + 1);
        p.state.store(2);
        return &p;
    }
    return nullptr;  // all taken: the file is still removed on every ordinary path
}

void forgetPending(PendingTemporary*& p) {
    if (p) p->state.store(0);
    p = nullptr;
}

}  // namespace

struct HostFile {
    Kind kind = Kind::Unnamed;
    int fd = -1;
    int dirFd = -1;
    std::string target;
    HostFileOptions options;
    char temporary[kTemporaryNameBytes + 1] = {};  // Kind::Named
    PendingTemporary* pending = nullptr;
    std::vector<unsigned char> held;  // Kind::InPlace: written at the commit
    bool flushed = false;             // on the disk already: no flush at the commit
    bool failed = false;              // a write failed: the commit fails
    int writeError = 0;
};

namespace {

void release(HostFile* file) {
    if (file->fd >= 0) close(file->fd);
    if (file->dirFd >= 0) close(file->dirFd);
    delete file;
}

// A create that failed: the file released, errno kept for the caller.
HostFile* failedCreate(HostFile* file) {
    int error = errno;
    release(file);
    errno = error;
    return nullptr;
}

// Creates name in dirFd exclusively, never through a link; notes it pending.
int createNamedTemporary(HostFile* file) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        SignalsBlocked blocked;  // no signal between the file's creation and its note
        randomTemporaryName(file->temporary);
        int fd = openat(file->dirFd, file->temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file->pending = notePending(file->dirFd, file->temporary);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// The target as it is now, not followed: 1 there (st filled), 0 missing, -1 error.
int lookAtTarget(const HostFile* file, struct stat& st) {
    if (fstatat(file->dirFd, file->target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return 1;
    return errno == ENOENT ? 0 : -1;
}

// Whether the target may be written at all; errno set when not.
bool targetAllowed(const HostFile* file, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (isInUse(st)) {
        errno = EBUSY;
        return false;
    }
    if (file->options.noClobber && !wasWrittenHere(st)) {
        errno = EEXIST;
        return false;
    }
    // Replaced only where a plain create could open it for writing: a
    // read-only file stays (the effective user's access, so root writes
    // every file as it always could). A link is replaced, never followed.
    if (S_ISREG(st.st_mode) && faccessat(file->dirFd, file->target.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == ENOENT) return true;  // gone meanwhile: a new file
        return false;
    }
    return true;
}

// In place: the target itself, a regular file (or for Kind::Special a
// device or FIFO) of ours that we may write.
int openInPlace(HostFile* file) {
    int fd = openat(file->dirFd, file->target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode) || (file->kind == Kind::InPlace) != S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        error = EACCES;
    } else if (!targetAllowed(file, st)) {
        error = errno;
    }
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int writeAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        ssize_t put = write(fd, p, std::min<std::size_t>(n, SSIZE_MAX));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return -1;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return 0;
}

void noteWritten(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    std::lock_guard lock(registryMutex);
    FileId id{st.st_dev, st.st_ino};
    std::erase_if(filesWritten, [&](const WrittenFile& w) { return w.id == id; });
    filesWritten.push_back({id, st.st_ctim});
}

void noteDeferred(int dirFd) {
    struct stat st {};
    if (fstat(dirFd, &st) != 0) return;
    std::lock_guard lock(registryMutex);
    for (const auto& [device, fd] : deferredFileSystems) {
        if (device == st.st_dev) return;
    }
    int kept = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (kept >= 0) deferredFileSystems.emplace_back(st.st_dev, kept);
}

// Gives the file its mode (that of the file it replaces, else the mode of a
// new file) and, when it replaces one, flushes its data (unless deferred),
// so that a power cut leaves the old file or the whole new one. Its bytes
// are all written before it gets a name, so a crash of the program never
// leaves a part of it named; a new file is not flushed: a power cut may
// lose it, but nothing that was there, and it can be made again.
int prepareForName(HostFile* file, const struct stat* replaced) {
    mode_t mode = replaced && S_ISREG(replaced->st_mode) ? (replaced->st_mode & 0777) : hostFileCreatedMode();
    if (fchmod(file->fd, mode) != 0) return -1;
    if (replaced && !file->options.deferSync && !file->flushed && fsync(file->fd) != 0) return -1;
    return 0;
}

// The unnamed file linked to name in the target's directory.
int linkUnnamed(HostFile* file, const char* name) {
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", file->fd);
    if (linkat(AT_FDCWD, procPath, file->dirFd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return -1;  // no /proc: the flag that needs no path
    return linkat(file->fd, "", file->dirFd, name, AT_EMPTY_PATH);
}

int commitUnnamed(HostFile* file) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat st {};
        int there = lookAtTarget(file, st);
        if (there < 0 || (there == 1 && !targetAllowed(file, st))) return -1;
        if (prepareForName(file, there == 1 ? &st : nullptr) != 0) return -1;
        if (there == 0) {
            if (linkUnnamed(file, file->target.c_str()) == 0) return 0;
            if (errno != EEXIST) return -1;
            continue;  // made meanwhile: look again
        }
        // Replacing: a hidden name first, renamed over the target, with no
        // signal in between so that the name never stays.
        SignalsBlocked blocked;
        randomTemporaryName(file->temporary);
        if (linkUnnamed(file, file->temporary) != 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (renameat(file->dirFd, file->temporary, file->dirFd, file->target.c_str()) != 0) {
            int error = errno;
            unlinkat(file->dirFd, file->temporary, 0);
            errno = error;
            return -1;
        }
        return 0;
    }
    errno = EEXIST;
    return -1;
}

int commitNamed(HostFile* file) {
    struct stat st {};
    int there = lookAtTarget(file, st);
    if (there < 0 || (there == 1 && !targetAllowed(file, st))) return -1;
    if (prepareForName(file, there == 1 ? &st : nullptr) != 0) return -1;
    if (there == 1 || !file->options.noClobber) {
        return renameat(file->dirFd, file->temporary, file->dirFd, file->target.c_str());
    }
    // Keep a file that appears meanwhile.
    if (renameat2(file->dirFd, file->temporary, file->dirFd, file->target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A second name, then the temporary one removed (NFS, say, has neither
    // unnamed files nor the exclusive rename).
    if (linkat(file->dirFd, file->temporary, file->dirFd, file->target.c_str(), 0) != 0) return -1;
    unlinkat(file->dirFd, file->temporary, 0);
    return 0;
}

int commitInPlace(HostFile* file) {
    std::size_t n = file->held.size();
    if (lseek(file->fd, 0, SEEK_SET) != 0 || writeAll(file->fd, file->held.data(), n) != 0) return -1;
    if (ftruncate(file->fd, static_cast<off_t>(n)) != 0) return -1;
    if (!file->options.deferSync && fsync(file->fd) != 0) return -1;
    return 0;
}

}  // namespace

mode_t hostFileCreatedMode() {
    // Read without changing it: umask(2) sets as it reads, which another
    // thread creating a file meanwhile would feel.
    static const mode_t mode = [] {
        mode_t mask = 022;
        bool found = false;
        if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status)) {
                unsigned value = 0;
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    mask = static_cast<mode_t>(value);
                    found = true;
                    break;
                }
            }
            std::fclose(status);
        }
        if (!found) {
            mask = umask(0);
            umask(mask);
        }
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

HostFile* hostFileCreateAt(int dirFd, std::string_view name, HostFileOptions fileOptions) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
        errno = name.empty() || name.find('/') == std::string_view::npos ? EISDIR : EINVAL;
        return nullptr;
    }
    if (noClobberForAll.load()) fileOptions.noClobber = true;
    auto* file = new HostFile;
    file->options = fileOptions;
    file->target.assign(name);
    file->dirFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (file->dirFd < 0) return failedCreate(file);
    struct stat st {};
    int there = lookAtTarget(file, st);
    if (there < 0 || (there == 1 && !targetAllowed(file, st))) return failedCreate(file);
    removeLeftTemporaries(file->dirFd);
    if (there == 1 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        file->kind = Kind::Special;
        file->fd = openInPlace(file);
        return file->fd < 0 ? failedCreate(file) : file;
    }
    file->fd = namedOnly.load() ? -1 : openat(file->dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (namedOnly.load()) errno = EOPNOTSUPP;
    if (file->fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)) {
        file->kind = Kind::Named;
        file->fd = createNamedTemporary(file);
    }
    if (file->fd < 0 && (errno == EACCES || errno == EPERM) && there == 1) {
        int error = errno;
        file->kind = Kind::InPlace;
        file->fd = openInPlace(file);
        if (file->fd < 0 && errno != EBUSY && errno != EEXIST) errno = error;
    }
    return file->fd < 0 ? failedCreate(file) : file;
}

HostFile* hostFileCreate(std::string_view path, HostFileOptions fileOptions) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return nullptr;
    HostFile* file = hostFileCreateAt(dirFd, name, fileOptions);
    int error = errno;
    close(dirFd);
    errno = error;
    return file;
}

int hostFileCheckAt(int dirFd, std::string_view name, HostFileOptions fileOptions) {
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        return -1;
    }
    if (noClobberForAll.load()) fileOptions.noClobber = true;
    HostFile probe;
    probe.options = fileOptions;
    probe.target.assign(name);
    probe.dirFd = dirFd;
    struct stat st {};
    int there = lookAtTarget(&probe, st);
    return there < 0 || (there == 1 && !targetAllowed(&probe, st)) ? -1 : 0;
}

int hostFileCheck(std::string_view path, HostFileOptions fileOptions) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return -1;
    int rc = hostFileCheckAt(dirFd, name, fileOptions);
    int error = errno;
    close(dirFd);
    errno = error;
    return rc;
}

int hostFileWrite(HostFile* file, const void* bytes, std::size_t n) {
    if (file->failed) {
        errno = file->writeError;
        return -1;
    }
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (file->kind == Kind::InPlace) {
        file->held.insert(file->held.end(), p, p + n);
        return 0;
    }
    if (writeAll(file->fd, p, n) == 0) return 0;
    file->failed = true;
    file->writeError = errno;
    return -1;
}

int hostFileCommit(HostFile* file) {
    int rc = -1;
    if (file->failed) {
        errno = file->writeError;
    } else if (file->kind == Kind::Unnamed) {
        rc = commitUnnamed(file);
    } else if (file->kind == Kind::Named) {
        rc = commitNamed(file);
    } else if (file->kind == Kind::InPlace) {
        rc = commitInPlace(file);
    } else {
        rc = 0;
    }
    int error = errno;
    if (rc == 0) {
        noteWritten(file->fd);
        if (file->options.deferSync) noteDeferred(file->dirFd);
    }
    if (file->kind == Kind::Named) {
        if (rc != 0) unlinkat(file->dirFd, file->temporary, 0);
        forgetPending(file->pending);
    }
    if (close(file->fd) != 0 && rc == 0) {
        rc = -1;
        error = errno;
    }
    file->fd = -1;
    release(file);
    errno = error;
    return rc;
}

void hostFileAbandon(HostFile* file) {
    if (!file) return;
    int error = errno;
    if (file->kind == Kind::Named) {
        unlinkat(file->dirFd, file->temporary, 0);
        forgetPending(file->pending);
    }
    release(file);
    errno = error;
}

int hostFileWriteWholeAt(int dirFd, std::string_view name, const void* bytes, std::size_t n,
                         HostFileOptions fileOptions) {
    HostFile* file = hostFileCreateAt(dirFd, name, fileOptions);
    if (!file) return -1;
    if (hostFileWrite(file, bytes, n) != 0) {
        hostFileAbandon(file);
        return -1;
    }
    return hostFileCommit(file);
}

int hostFileWriteWhole(std::string_view path, const void* bytes, std::size_t n, HostFileOptions fileOptions) {
    HostFile* file = hostFileCreate(path, fileOptions);
    if (!file) return -1;
    if (hostFileWrite(file, bytes, n) != 0) {
        hostFileAbandon(file);
        return -1;
    }
    return hostFileCommit(file);
}

namespace {
// Held bytes (in place) reach the file only at the commit, which flushes
// them itself; a special file has nothing to flush.
bool holdsItsOwnBytes(const HostFile* file) { return file->kind == Kind::Unnamed || file->kind == Kind::Named; }

// Threads that wait on the fsyncs of hostFileFlushAll, the caller included.
constexpr std::size_t kFlushThreads = 16;
}  // namespace

namespace {
// Whether the file's data must reach the disk before its commit: only a
// file that will replace one (the commit looks again and flushes one that
// appeared meanwhile). 1 yes, 0 no, -1 with errno (it failed, or the target
// cannot be looked at).
int flushNeeded(const HostFile* file) {
    if (file->failed) {
        errno = file->writeError;
        return -1;
    }
    if (!holdsItsOwnBytes(file) || file->flushed) return 0;
    struct stat st {};
    return lookAtTarget(file, st);
}
}  // namespace

int hostFileFlush(HostFile* file) {
    const int needed = flushNeeded(file);
    if (needed <= 0) return needed;
    if (fsync(file->fd) != 0) return -1;
    file->flushed = true;
    return 0;
}

int hostFileFlushAll(HostFile* const* files, std::size_t n, int* errors) {
    // Only these files' data, never the whole file system's (other
    // programs' too): the writeback of every file that needs it is started
    // first, so that the disk takes them together, then the fsyncs wait on
    // several threads at once. One after another, each fsync of a new file
    // waits for a journal commit of its own (ext4 notes a block written only
    // when its write ends); together, one commit serves many.
    std::vector<std::size_t> waiting;
    for (std::size_t i = 0; i < n; ++i) {
        const int needed = flushNeeded(files[i]);
        errors[i] = needed < 0 ? errno : 0;
        if (needed <= 0) continue;
        sync_file_range(files[i]->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        waiting.push_back(i);
    }
    std::atomic<std::size_t> next{0};
    auto flushSome = [&] {
        for (std::size_t k = next++; k < waiting.size(); k = next++) {
            HostFile* file = files[waiting[k]];
            if (fsync(file->fd) == 0) {
                file->flushed = true;
            } else {
                errors[waiting[k]] = errno;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < std::min(waiting.size(), kFlushThreads); ++t) {
        try {
            helpers.emplace_back(flushSome);
        } catch (const std::system_error&) {
            break;  // fewer threads wait, or the caller alone
        }
    }
    flushSome();
    for (std::thread& helper : helpers) helper.join();
    return std::all_of(errors, errors + n, [](int e) { return e == 0; }) ? 0 : -1;
}

int hostFileSyncDeferred() {
    std::lock_guard lock(registryMutex);
    int rc = 0;
    for (const auto& [device, fd] : deferredFileSystems) {
        if (syncfs(fd) != 0) rc = -1;
        close(fd);
    }
    deferredFileSystems.clear();
    return rc;
}

void hostFileSetNoClobber(bool on) { noClobberForAll.store(on); }
void hostFileForceNamedTemporaries(bool on) { namedOnly.store(on); }

void hostFileNoteInUse(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    std::lock_guard lock(registryMutex);
    filesInUse.emplace_back(fd, FileId{st.st_dev, st.st_ino});
}

void hostFileForgetInUse(int fd) {
    std::lock_guard lock(registryMutex);
    auto it = std::find_if(filesInUse.begin(), filesInUse.end(), [&](const auto& e) { return e.first == fd; });
    if (it != filesInUse.end()) filesInUse.erase(it);
}

namespace {
struct Companion {
    std::atomic<int> dirFd{-1};  // -1: none noted
    char name[NAME_MAX + 1] = {};
} companion;
}  // namespace

void hostFileRemoveIfKilled(int dirFd, std::string_view name) {
    hostFileForgetRemoveIfKilled();
    if (name.size() > NAME_MAX) return;
    int kept = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) return;
    std::memcpy(companion.name, name.data(), name.size());
    companion.name[name.size()] = '\0';
    companion.dirFd.store(kept);
}

void hostFileForgetRemoveIfKilled() {
    int fd = companion.dirFd.exchange(-1);
    if (fd >= 0) close(fd);
}

// Async-signal-safe: only unlinkat on names noted beforehand.
void hostFileEndingProgram() { programEnding.store(true); }

void hostFileRemoveTemporaries() {
    // A name in the making takes two system calls; wait at most a second.
    for (int i = 0; i < 20000 && namesInTheMaking.load() != 0; ++i) {
        timespec pause{0, 50000};
        nanosleep(&pause, nullptr);
    }
    for (PendingTemporary& p : pendingTemporaries) {
        if (p.state.load() == 2) unlinkat(p.dirFd, p.name, 0);
    }
    if (int fd = companion.dirFd.load(); fd >= 0) unlinkat(fd, companion.name, 0);
}
