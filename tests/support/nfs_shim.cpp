// Preloaded (LD_PRELOAD) into a program under test: the file system then
// has neither unnamed files nor the exclusive rename, as NFS has not.
#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>

namespace {

// Answers openat, openat64 and renameat2 ahead of the C library: a request for O_TMPFILE or
// RENAME_NOREPLACE fails here with errno set, and other requests go on to a real function that
// dlsym finds with RTLD_NEXT, which skips this library.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int openWithoutUnnamed(const char* name, int dirFd, const char* path, int flags, va_list args) {
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
    // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared; a plain directory
    // open still passes.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static auto real = next<int (*)(int, const char*, int, ...)>(name);
    return real(dirFd, path, flags, mode);
}

}  // namespace

extern "C" {

int openat(int dirFd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = openWithoutUnnamed("openat", dirFd, path, flags, args);
    va_end(args);
    return fd;
}

int openat64(int dirFd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = openWithoutUnnamed("openat64", dirFd, path, flags, args);
    va_end(args);
    return fd;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    // EINVAL is how the kernel reports a flag the file system lacks. Other flags, such as
    // RENAME_EXCHANGE, pass through.
    if (flags & RENAME_NOREPLACE) {
        errno = EINVAL;
        return -1;
    }
    static auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return real(fromDir, from, toDir, to, flags);
}

}  // extern "C"
