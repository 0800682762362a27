#include "machine/machine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::uint8_t* mappedBytes = nullptr;
std::string resolvedPath;

void initialiseState(MachineState& state) {
    std::memcpy(state.magic, kMachineMagic, sizeof state.magic);
    state.version = kMachineVersion;
    state.fileBytes = static_cast<std::uint32_t>(kMachineFileBytes);
}

// A directory of our own: created 0700 if missing, refused unless it is a
// real directory owned by us and closed to others.
int ensurePrivateDirectory(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

int resolveMachinePath() {
    if (const char* named = std::getenv("TEVO_MACHINE"); named && *named) {
        resolvedPath = named;
        return 0;
    }
    std::string dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        dir = std::string(runtime) + "/tevo";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tevo-" + std::to_string(geteuid());
    }
    if (ensurePrivateDirectory(dir) != 0) {
        std::fprintf(stderr, "tevo: cannot use the machine directory %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        return -1;
    }
    resolvedPath = dir + "/pc98.vm";
    return 0;
}

bool stateIsValid(const MachineState& state) {
    return std::memcmp(state.magic, kMachineMagic, sizeof state.magic) == 0 &&
           state.version == kMachineVersion && state.fileBytes == kMachineFileBytes;
}

bool stateIsFresh(const MachineState& state) {
    static constexpr char zero[sizeof state.magic] = {};
    return std::memcmp(state.magic, zero, sizeof zero) == 0;
}

}  // namespace

int openMachine() {
    if (mappedBytes) return 0;
    if (resolveMachinePath() != 0) return -1;
    const char* path = resolvedPath.c_str();
    int fd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        std::fprintf(stderr, "tevo: cannot open the machine file %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "tevo: the machine file %s is not a regular file\n", path);
        close(fd);
        return -1;
    }
    if (created) {
        if (ftruncate(fd, static_cast<off_t>(kMachineFileBytes)) != 0) {
            std::fprintf(stderr, "tevo: cannot create the machine file %s: %s\n", path, std::strerror(errno));
            close(fd);
            unlink(path);
            return -1;
        }
    } else if (static_cast<std::size_t>(st.st_size) != kMachineFileBytes) {
        std::fprintf(stderr,
                     "tevo: %s is not a tevo machine file (%lld bytes, expected %zu); "
                     "remove it or set TEVO_MACHINE to another path\n",
                     path, static_cast<long long>(st.st_size), kMachineFileBytes);
        close(fd);
        return -1;
    }
    void* map = mmap(nullptr, kMachineFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
        std::fprintf(stderr, "tevo: cannot map the machine file %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    auto* bytes = static_cast<std::uint8_t*>(map);
    auto& state = *reinterpret_cast<MachineState*>(bytes + kMachineStateOffset);
    if (stateIsFresh(state)) {
        initialiseState(state);
    } else if (!stateIsValid(state)) {
        std::fprintf(stderr,
                     "tevo: %s is not a tevo machine file (bad magic or version); "
                     "remove it or set TEVO_MACHINE to another path\n",
                     path);
        munmap(map, kMachineFileBytes);
        return -1;
    }
    mappedBytes = bytes;
    return 0;
}

void useMemoryMachine() {
    static std::uint8_t memory[kMachineFileBytes];
    std::memset(memory, 0, sizeof memory);
    mappedBytes = memory;
    resolvedPath.clear();
    initialiseState(machineState());
}

std::uint8_t* machineBytes() { return mappedBytes; }

const char* machinePath() { return resolvedPath.c_str(); }
