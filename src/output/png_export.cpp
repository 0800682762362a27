/*
 * Settles where a picture's PNG goes, encodes the picture in memory and hands the finished bytes
 * to the host-file service. The user's directory is made and opened by path; the folders under it
 * are then walked one descriptor at a time, and the file is named relative to the last of them. An
 * export clips first, then prepares the target, encodes and writes, so an empty clip makes no
 * folder and a failed encoding never reaches the write.
 */
#include "output/png_export.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <string>
#include <vector>

#include <fcntl.h>
#include <libdeflate.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/console.h"
#include "host/host_text.h"
#include "output/kept_file.h"
#include "host/dos_files.h"
#include "host/host_file.h"
#include "machine/machine.h"
#include "state/screen_pixels.h"
#include "state/picture.h"

namespace {

// mkdir -p: every missing component of path is created.
int makeDirectories(const std::string& path) {
    struct stat st;
    // An empty path stands for the current directory. Whatever already exists counts as made, even
    // a plain file; the O_DIRECTORY open in preparePngTarget is what refuses that.
    if (path.empty() || stat(path.c_str(), &st) == 0) return 0;
    const std::size_t slash = path.find_last_of('/');
    // Parents come first: for a/b/c the call for a/b runs before c is made, and that one calls for
    // a. A slash at position 0 is the root, which needs no making.
    if (slash != std::string::npos && slash > 0 && makeDirectories(path.substr(0, slash)) != 0) return -1;
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    return 0;
}

// Below DIR, each folder of the name made and entered without following a
// link: a link planted there by someone else sends no file elsewhere. The
// descriptor of the last one, or -1 with the reason.
int openFoldersBelow(int dirFd, const std::string& prefix, std::string_view folders, std::string& reason) {
    // A duplicate, so that the loop can close each folder it leaves while the caller still closes
    // its own descriptor.
    int fd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    std::string shown = prefix;
    while (fd >= 0 && !folders.empty()) {
        const std::size_t slash = folders.find('/');
        const std::string part(folders.substr(0, slash));
        folders = slash == std::string_view::npos ? std::string_view() : folders.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        shown += part;
        // O_NOFOLLOW would not stop this one, since .. is a real directory and no link.
        if (part == "..") {
            reason = "the name leaves the PNG directory";
            close(fd);
            return -1;
        }
        if (mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            reason = std::strerror(errno);
            close(fd);
            return -1;
        }
        // O_NOFOLLOW guards just the last component of a path. Each part is a single component
        // opened from its parent's descriptor, so the guard covers every folder on the way.
        int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            struct stat st {};
            const bool link = fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            reason = link ? shown + " is a symbolic link, which is not followed" : std::strerror(errno);
        }
        // The parent is closed after the link test above, which still needs it. A failed open
        // makes fd -1 here, which ends the loop and is returned.
        close(fd);
        fd = next;
        shown += "/";
    }
    return fd;
}

}  // namespace

int preparePngTarget(std::string_view directory, std::string_view hostName, std::string& target, std::string& reason,
                     int* dirFd, std::string* leaf) {
    bool directoryOk = false;
    std::string hostDirectory = sjisToHost(directory, &directoryOk);
    while (hostDirectory.size() > 1 && hostDirectory.back() == '/') hostDirectory.pop_back();
    const std::string prefix =
        hostDirectory.empty() || hostDirectory.back() == '/' ? hostDirectory : hostDirectory + "/";
    // Set before the conversion is judged, so that a failure message has a path to show.
    target = prefix + std::string(hostName) + ".png";
    if (!directoryOk) {
        reason = "the name has no form in the host's codeset";
        return -1;
    }
    // DIR is the user's own choice, links and all.
    if (makeDirectories(hostDirectory) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    int top = open(hostDirectory.empty() ? "." : hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    // The folders tevo makes below it: one named after an archive for its
    // members, a directory argument's tree.
    const std::string name = std::string(hostName) + ".png";
    const std::size_t slash = name.find_last_of('/');
    // With hostName a/b/c the folders walked are a/b and the leaf is c.png; without a slash the
    // file goes straight into DIR.
    int fd = openFoldersBelow(
        top, prefix, slash == std::string::npos ? std::string_view() : std::string_view(name).substr(0, slash), reason);
    close(top);
    if (fd < 0) return -1;
    if (leaf) *leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (dirFd) {
        *dirFd = fd;
    } else {
        close(fd);
    }
    return 0;
}

int reportPngFailure(const std::string& target, const char* reason) {
    hostMessage("tevo: cannot write %s: %s\n", target.c_str(), reason);
    return -1;
}

int exportPicturePng(std::string_view directory, std::string_view hostName, std::string* written,
                     const PictureIdentity* identity) {
    const PictureRect clip = clipToScreen(pictureRectOf(imageState));
    if (clip.width == 0 || clip.height == 0) return 0;
    std::string target, reason, leaf;
    int dirFd = -1;
    if (preparePngTarget(directory, hostName, target, reason, &dirFd, &leaf) != 0)
        return reportPngFailure(target, reason.c_str());
    std::vector<std::uint8_t> png;
    if (encodePicturePng(machinePlanes(), clip, imageState.palette, png, reason, {}, identity) != 0) {
        close(dirFd);
        return reportPngFailure(target, reason.c_str());
    }
    int rc = hostFileWriteWholeAt(dirFd, leaf, png.data(), png.size());
    // close may change errno, which the lines below still read for the outcome of the write.
    int error = errno;
    close(dirFd);
    errno = error;
    if (rc != 0) {
        if (keptByNoClobber(errno, target)) return 1;
        return reportPngFailure(target, std::strerror(errno));
    }
    if (written) *written = target;
    return 0;
}
