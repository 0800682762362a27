// Host folders as DOS drives. Paths are walked one directory descriptor at
// a time (openat), so a path of any length resolves and no component is
// looked up twice by name.
#include "host/host_folder.h"

#include "host/dos_path.h"
#include "host/host_file.h"
#include "host/host_text.h"
#include "host/sjis.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
private:
    int fd_;
};

// Directory listings, kept for the lookups and searches that follow (the
// walk opens every match of a search in turn, through the same directories,
// and a batch names many files of one directory). A kept listing is used
// only while the directory's modification and change times are those it was
// read at, and only when those times were already old enough at the read
// that a later change cannot share them (a file system stamps times in
// ticks); else the directory is read again.
struct DirEntry {
    std::string hostName;
    std::string sjisUpper;  // empty when the name has no faithful Shift-JIS form
    unsigned char type;     // d_type
};
struct DirListing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{}, changed{};  // the directory's, before it was read
    bool reusable = false;
    std::vector<DirEntry> entries;   // sorted by host name
    std::vector<std::size_t> byKey;  // entries with a Shift-JIS form, by sjisUpper, then host name
};
constexpr std::size_t kKeptListings = 8;
std::vector<DirListing> keptListings;  // the most recent last

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// File systems whose times need not follow every change at once (another
// machine changes them, or a cache stands between): always read afresh.
bool timesMayLag(int dirFd) {
    struct statfs fs {};
    if (fstatfs(dirFd, &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x65735546:  // FUSE
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
            return true;
        default:
            return false;
    }
}

// Whether times this old can tell a later change: a change stamps at least
// the tick it happens in, so the times must lie more than a tick before the
// read. Whole seconds in both times suggest a file system of coarse ticks
// (one or two seconds).
bool oldEnough(const struct stat& st) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const bool coarse = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
    const long long marginNs = coarse ? 3'000'000'000LL : 50'000'000LL;
    auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; };
    const long long newest = std::max(ns(st.st_mtim), ns(st.st_ctim));
    return newest + marginNs < ns(now);
}

int readListing(int dirFd, const struct stat& st, DirListing& listing) {
    int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return -1;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return -1;
    }
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.modified = st.st_mtim;
    listing.changed = st.st_ctim;
    listing.reusable = oldEnough(st) && !timesMayLag(dirFd);
    listing.entries.clear();
    while (dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        bool ok = false;
        std::string sjis = hostToSjis(name, &ok);
        listing.entries.push_back({std::string(name), ok ? upperCaseDosText(sjis) : std::string(), e->d_type});
    }
    closedir(dir);
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.hostName < b.hostName; });
    listing.byKey.clear();
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        if (!listing.entries[i].sjisUpper.empty()) listing.byKey.push_back(i);
    }
    // Stable: names of one key keep their host order.
    std::stable_sort(listing.byKey.begin(), listing.byKey.end(), [&](std::size_t a, std::size_t b) {
        return listing.entries[a].sjisUpper < listing.entries[b].sjisUpper;
    });
    return 0;
}

// The entries whose upper-cased Shift-JIS name is key, in host order.
std::vector<const DirEntry*> entriesWithKey(const DirListing& listing, const std::string& key) {
    std::vector<const DirEntry*> found;
    auto it = std::lower_bound(listing.byKey.begin(), listing.byKey.end(), key,
                               [&](std::size_t i, const std::string& k) { return listing.entries[i].sjisUpper < k; });
    for (; it != listing.byKey.end() && listing.entries[*it].sjisUpper == key; ++it)
        found.push_back(&listing.entries[*it]);
    return found;
}

// The directory's listing as it is now: the kept one while it still holds,
// else read.
const DirListing* listDirectory(int dirFd) {
    struct stat st {};
    if (fstat(dirFd, &st) != 0) return nullptr;
    auto kept = std::find_if(keptListings.begin(), keptListings.end(),
                             [&](const DirListing& l) { return l.device == st.st_dev && l.inode == st.st_ino; });
    if (kept != keptListings.end()) {
        if (kept->reusable && sameTime(kept->modified, st.st_mtim) && sameTime(kept->changed, st.st_ctim)) {
            return &*kept;
        }
        keptListings.erase(kept);
    }
    if (keptListings.size() >= kKeptListings) keptListings.erase(keptListings.begin());
    DirListing listing;
    if (readListing(dirFd, st, listing) != 0) return nullptr;
    keptListings.push_back(std::move(listing));
    return &keptListings.back();
}

enum class Kind { Directory, File };
enum class Lookup { Nothing, OtherKind, WantedKind };

// What name in dir leads to (links followed).
Lookup lookUp(int dirFd, const std::string& name, Kind kind) {
    struct stat st {};
    if (fstatat(dirFd, name.c_str(), &st, 0) != 0) return Lookup::Nothing;
    return S_ISDIR(st.st_mode) == (kind == Kind::Directory) ? Lookup::WantedKind : Lookup::OtherKind;
}

// The host name of one Shift-JIS component in a directory. Names that differ
// only in case are one DOS name: the name itself stands for it when it is of
// the kind wanted, else the first case-blind match of that kind in sorted
// order (a directory PIC.ASK does not hide the file pic.ask), else whatever
// is there. found is false when nothing is (the name itself is then
// returned, for creating).
int resolveComponent(int dirFd, std::string_view sjis, Kind kind, std::string& hostName, bool& found) {
    bool ok = false;
    hostName = sjisToHost(sjis, &ok);
    if (!ok) {
        errno = EILSEQ;
        return -1;
    }
    found = true;
    if (sjis == "." || sjis == "..") return 0;
    Lookup itself = lookUp(dirFd, hostName, kind);
    if (itself == Lookup::WantedKind) return 0;
    std::string key = upperCaseDosText(sjis);
    std::string otherKind;
    if (const DirListing* listing = listDirectory(dirFd)) {
        for (const DirEntry* match : entriesWithKey(*listing, key)) {
            Lookup lookup = lookUp(dirFd, match->hostName, kind);
            if (lookup == Lookup::WantedKind) {
                hostName = match->hostName;
                return 0;
            }
            if (lookup == Lookup::OtherKind && otherKind.empty()) otherKind = match->hostName;
        }
    }
    // The name itself, when it is there at all (also a link to nothing).
    struct stat st {};
    if (itself == Lookup::OtherKind || fstatat(dirFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    if (!otherKind.empty()) {
        hostName = otherKind;
        return 0;
    }
    found = false;
    return 0;
}

bool isOrdinaryFile(int dirFd, const DirEntry& e) {
    if (e.type == DT_REG) return true;
    if (e.type != DT_LNK && e.type != DT_UNKNOWN) return false;
    struct stat st {};
    return fstatat(dirFd, e.hostName.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

// A mask that only one name can match, the mask itself: no wildcard, and
// a dot inside (a mask without one, or ending in one, also matches the name
// with the dot, or without). Not a hidden name, nor one no path can carry.
bool isPlainName(std::string_view mask) {
    std::size_t dot = mask.rfind('.');
    return mask.find_first_of("*?") == std::string_view::npos && dot != std::string_view::npos && dot != 0 &&
           dot + 1 < mask.size() && !isUnreachableName(mask);
}

// The host file that the plain mask names exactly (no case-blind match):
// an ordinary file whose faithful Shift-JIS name, upper-cased, is the mask.
bool findExactly(int dirFd, const std::string& mask) {
    bool ok = false;
    std::string host = sjisToHost(mask, &ok);
    struct stat st {};
    if (!ok || host.empty() || fstatat(dirFd, host.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string back = hostToSjis(host, &ok);
    return ok && upperCaseDosText(back) == mask;
}

// A host file open for reading; noted in use while it is open, so that
// nothing written in the run may replace a file it reads (an archive
// holding a member of its own name).
class HostReadFile final : public DriveFile {
public:
    explicit HostReadFile(int fd) : fd_(fd) { hostFileNoteInUse(fd_); }
    ~HostReadFile() override {
        hostFileForgetInUse(fd_);
        close(fd_);
    }
    HostReadFile(const HostReadFile&) = delete;
    HostReadFile& operator=(const HostReadFile&) = delete;

    int read(void* buffer, std::size_t n) override {
        auto* p = static_cast<char*>(buffer);
        while (n > 0) {
            ssize_t got = ::read(fd_, p, std::min<std::size_t>(n, SSIZE_MAX));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return -1;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return 0;
    }
    int seek(std::int64_t position) override {
        if (position < 0) return -1;
        return lseek(fd_, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position) ? 0 : -1;
    }
    std::int64_t length() override {
        struct stat st {};
        if (fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
        return st.st_size;
    }
    int readAt(std::int64_t offset, void* buffer, std::size_t n) override {
        auto* p = static_cast<char*>(buffer);
        if (offset < 0) return -1;
        while (n > 0) {
            ssize_t got = pread(fd_, p, std::min<std::size_t>(n, SSIZE_MAX), static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return -1;
            p += got;
            offset += got;
            n -= static_cast<std::size_t>(got);
        }
        return 0;
    }

private:
    int fd_;
};

// Non-blocking open: a FIFO must not hang the run; reads block again below.
std::unique_ptr<DriveFile> openForReading(int dirFd, const char* name) {
    int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<HostReadFile>(fd);
}

class HostFolderDrive final : public Drive {
public:
    explicit HostFolderDrive(std::string root) : root_(std::move(root)) {}

    std::unique_ptr<DriveFile> open(const DrivePath& path) override {
        Fd dir;
        std::string leaf;
        bool exists = false;
        if (resolveLeaf(path, dir, leaf, exists) != 0) return nullptr;
        return openForReading(dir.get(), leaf.c_str());
    }

    int find(const DrivePath& directory, std::string_view maskText, std::vector<DriveEntry>& found) override {
        Fd dir;
        if (resolveDirectory(directory, directory.size(), dir) != 0) return -1;
        std::string mask = upperCaseDosText(maskText);
        if (isPlainName(mask) && findExactly(dir.get(), mask)) {
            found.push_back({mask, sjisToHost(mask)});
            return 0;
        }
        const DirListing* listing = listDirectory(dir.get());
        if (!listing) return -1;
        // By key, then host name (the order of byKey): names that differ only in
        // case are one DOS name, reported with the first of its host names.
        for (std::size_t i : listing->byKey) {
            const DirEntry& e = listing->entries[i];
            if (e.hostName[0] == '.' || isUnreachableName(e.sjisUpper)) continue;
            if (!matchDosPattern(mask, e.sjisUpper) || !isOrdinaryFile(dir.get(), e)) continue;
            if (!found.empty() && found.back().name == e.sjisUpper) continue;
            found.push_back({e.sjisUpper, e.hostName});
        }
        return 0;
    }

    std::vector<std::string> subdirectories(const DrivePath& directory) override {
        std::vector<std::string> names;
        Fd dir;
        if (resolveDirectory(directory, directory.size(), dir) != 0) return names;
        const DirListing* listing = listDirectory(dir.get());
        if (!listing) return names;
        for (std::size_t i : listing->byKey) {
            const DirEntry& e = listing->entries[i];
            if (e.hostName[0] == '.' || isUnreachableName(e.sjisUpper)) continue;
            if (!names.empty() && names.back() == e.sjisUpper) continue;
            struct stat st {};
            if (fstatat(dir.get(), e.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
            names.push_back(e.sjisUpper);
        }
        return names;
    }

    bool isDirectory(const DrivePath& path) override {
        Fd dir;
        return resolveDirectory(path, path.size(), dir) == 0;
    }

    std::string hostDirectory(const DrivePath& path) override {
        Fd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0) return {};
        std::string host = root_ == "." ? "" : root_ == "/" ? "/" : root_ + (root_.ends_with('/') ? "" : "/");
        for (const std::string& component : path) {
            std::string name;
            bool found = false;
            if (resolveComponent(dir.get(), component, Kind::Directory, name, found) != 0 || !found) return {};
            int next = openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) return {};
            dir.reset(next);
            host += name + "/";
        }
        return host;
    }

    HostFile* create(const DrivePath& path) override {
        Fd dir;
        std::string leaf;
        bool exists = false;
        if (resolveLeaf(path, dir, leaf, exists) != 0) return nullptr;
        return hostFileCreateAt(dir.get(), leaf);
    }

    int remove(const DrivePath& path) override {
        Fd dir;
        std::string leaf;
        bool exists = false;
        if (resolveLeaf(path, dir, leaf, exists) != 0 || !exists) return -1;
        return unlinkat(dir.get(), leaf.c_str(), 0) == 0 ? 0 : -1;
    }

    void removeIfKilled(const DrivePath& path) override {
        Fd dir;
        std::string leaf;
        bool exists = false;
        if (resolveLeaf(path, dir, leaf, exists) != 0 || !exists) return;
        hostFileRemoveIfKilled(dir.get(), leaf);
    }

private:
    // The first count components, each resolved as a directory, opened.
    int resolveDirectory(const DrivePath& path, std::size_t count, Fd& dir) {
        dir.reset(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0) return -1;
        for (std::size_t i = 0; i < count; ++i) {
            std::string host;
            bool found = false;
            if (resolveComponent(dir.get(), path[i], Kind::Directory, host, found) != 0) return -1;
            int next = openat(dir.get(), host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) return -1;
            dir.reset(next);
        }
        return 0;
    }

    // The directory of the last component, and that component's host name.
    int resolveLeaf(const DrivePath& path, Fd& dir, std::string& leaf, bool& exists) {
        if (path.empty()) {
            errno = EISDIR;
            return -1;
        }
        if (resolveDirectory(path, path.size() - 1, dir) != 0) return -1;
        return resolveComponent(dir.get(), path.back(), Kind::File, leaf, exists);
    }

    std::string root_;
};

}  // namespace

std::unique_ptr<Drive> makeHostFolderDrive(std::string root) {
    return std::make_unique<HostFolderDrive>(std::move(root));
}

std::unique_ptr<DriveFile> openHostFileForReading(const std::string& hostPath) {
    return openForReading(AT_FDCWD, hostPath.c_str());
}
