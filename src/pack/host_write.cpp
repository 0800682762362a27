#include "pack/host_write.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/dos_files.h"

namespace pack {

namespace {

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Signals that end the program wait while a temporary file exists, so that
// none is left behind.
struct SignalsHeld {
    sigset_t old;
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &old);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

}  // namespace

int writeHostFile(const std::string& path, const Bytes& bytes, std::string& why) {
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = "it is a directory";
        return -1;
    }
    const std::string directory = directoryOf(path);
    std::string temporary = directory + "/.tevo-pack-XXXXXX";
    SignalsHeld held;
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        why = std::string("cannot create a file in ") + directory + ": " + std::strerror(errno);
        return -1;
    }
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : ENOSPC;
        else done += static_cast<std::size_t>(n);
    }
    if (error == 0 && fchmod(fd, createdFileMode()) != 0) error = errno;
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        why = std::strerror(error);
        return -1;
    }
    return 0;
}

}  // namespace pack
