// Host folders as DOS drives. A path is walked relative to an open
// directory (openat): as a whole where every component is there by its own
// name, else one directory descriptor at a time, so a path of any length
// resolves. During the walk of an argument (hostFolderBeginWalk) the
// directories resolved stay open, so the several calls the walk makes for
// one file resolve its path once.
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
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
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

// The walk of one argument, while one is open.
struct Walk {
    bool open = false;
    unsigned generation = 0;       // counts the walks; listings read in one carry it
    const Drive* drive = nullptr;  // the drive the typed path lies on
    DrivePath typed;               // its components under that drive's root, as typed
} walk;

// Directory listings, kept for the lookups and searches that follow (the
// walk opens every match of a search in turn, through the same directories,
// and a batch names many files of one directory). A kept listing is used
// only while the directory's modification and change times are those it was
// read at, and only when those times were already old enough at the read
// that a later change cannot share them (a file system stamps times in
// ticks); else the directory is read again. Within the walk that read it, a
// listing is used while the times hold, however new: the walk of one
// argument sees the directory as it was when first listed, or as changed
// later in a tick of its own.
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
    unsigned walk = 0;               // the walk it was read in; 0 outside one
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
    listing.walk = walk.open ? walk.generation : 0;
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
        const bool thisWalk = walk.open && kept->walk == walk.generation;
        if ((kept->reusable || thisWalk) && sameTime(kept->modified, st.st_mtim) &&
            sameTime(kept->changed, st.st_ctim)) {
            // The most recent last: a walk keeps the listing of the parent
            // of the directories it goes through, however many it lists.
            std::rotate(kept, kept + 1, keptListings.end());
            return &keptListings.back();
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
// returned, for creating). preferred, when given, is a host name of the
// same DOS name that stands before all of them when it is of the kind
// wanted: the component as the user typed it, or as a search found it.
int resolveComponent(int dirFd, std::string_view sjis, Kind kind, std::string& hostName, bool& found,
                     const std::string* preferred = nullptr) {
    bool ok = false;
    hostName = sjisToHost(sjis, &ok);
    if (!ok) {
        errno = EILSEQ;
        return -1;
    }
    found = true;
    if (sjis == "." || sjis == "..") return 0;
    if (preferred && *preferred != hostName && lookUp(dirFd, *preferred, kind) == Lookup::WantedKind) {
        hostName = *preferred;
        return 0;
    }
    Lookup itself = lookUp(dirFd, hostName, kind);
    if (itself == Lookup::WantedKind) return 0;
    std::string key = upperCaseDosText(sjis);
    std::string otherKind;
    if (const DirListing* listing = listDirectory(dirFd)) {
        for (const DirEntry* match : entriesWithKey(*listing, key)) {
            // The name itself was looked up already.
            Lookup lookup = match->hostName == hostName ? itself : lookUp(dirFd, match->hostName, kind);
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

// Whether host names an ordinary file whose faithful Shift-JIS name,
// upper-cased, is the plain mask (found without a case-blind match).
bool findExactly(int dirFd, const std::string& mask, const std::string& host) {
    struct stat st {};
    if (host.empty() || fstatat(dirFd, host.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    bool ok = false;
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

class HostFolderDrive;
std::vector<HostFolderDrive*> liveDrives;  // closed at the end of a walk

// A directory the drive resolved, open, with its host path.
struct OpenDirectory {
    DrivePath keys;  // its components, upper-cased
    Fd fd;
    std::string host;  // ending in "/"; empty for the current directory
};
constexpr std::size_t kOpenDirectories = 16;

DrivePath upperCasedKeys(const DrivePath& path, std::size_t count) {
    DrivePath keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back(upperCaseDosText(path[i]));
    return keys;
}

class HostFolderDrive final : public Drive {
public:
    explicit HostFolderDrive(std::string root) : root_(std::move(root)) { liveDrives.push_back(this); }
    ~HostFolderDrive() override { std::erase(liveDrives, this); }
    HostFolderDrive(const HostFolderDrive&) = delete;
    HostFolderDrive& operator=(const HostFolderDrive&) = delete;

    // What a call or a walk kept open is closed.
    void forget() {
        opened_.clear();
        foundIn_.clear();
        found_.clear();
    }

    std::unique_ptr<DriveFile> open(const DrivePath& path) override {
        Call call(*this);
        if (path.empty()) {
            errno = EISDIR;
            return nullptr;
        }
        const OpenDirectory* dir = resolveDirectory(path, path.size() - 1);
        if (!dir) return nullptr;
        const int dirFd = dir->fd.get();
        // The name itself, or as typed or found, when it is there and no
        // directory, is what resolving it gives.
        std::string preferred = preferredLeaf(path);
        bool ok = false;
        std::string first = preferred.empty() ? sjisToHost(path.back(), &ok) : preferred;
        if (!first.empty() && (ok || !preferred.empty()) && path.back() != "." && path.back() != "..") {
            if (std::unique_ptr<DriveFile> file = openForReading(dirFd, first.c_str())) return file;
        }
        std::string leaf;
        bool exists = false;
        if (resolveComponent(dirFd, path.back(), Kind::File, leaf, exists, preferred.empty() ? nullptr : &preferred))
            return nullptr;
        return openForReading(dirFd, leaf.c_str());
    }

    int find(const DrivePath& directory, std::string_view maskText, std::vector<DriveEntry>& found) override {
        Call call(*this);
        const OpenDirectory* dir = resolveDirectory(directory, directory.size());
        if (!dir) return -1;
        const int dirFd = dir->fd.get();
        const std::size_t before = found.size();
        std::string mask = upperCaseDosText(maskText);
        if (isPlainName(mask)) {
            DrivePath maskPath = directory;
            maskPath.push_back(mask);
            const std::string typed = typedHost(maskPath, directory.size());
            bool ok = false;
            const std::string host = sjisToHost(mask, &ok);
            if (!typed.empty() && typed != host && findExactly(dirFd, mask, typed)) {
                found.push_back({mask, typed});
            } else if (ok && findExactly(dirFd, mask, host)) {
                found.push_back({mask, host});
            }
        }
        if (found.size() == before) {
            const DirListing* listing = listDirectory(dirFd);
            if (!listing) return -1;
            // By key, then host name (the order of byKey): names that differ only in
            // case are one DOS name, reported with the first of its host names.
            for (std::size_t i : listing->byKey) {
                const DirEntry& e = listing->entries[i];
                if (e.hostName[0] == '.' || isUnreachableName(e.sjisUpper)) continue;
                if (!matchDosPattern(mask, e.sjisUpper) || !isOrdinaryFile(dirFd, e)) continue;
                if (found.size() > before && found.back().name == e.sjisUpper) continue;
                found.push_back({e.sjisUpper, e.hostName});
            }
        }
        if (walk.open) {
            foundIn_ = upperCasedKeys(directory, directory.size());
            found_.assign(found.begin() + static_cast<std::ptrdiff_t>(before), found.end());
        }
        return 0;
    }

    std::vector<DriveEntry> subdirectories(const DrivePath& directory) override {
        Call call(*this);
        std::vector<DriveEntry> names;
        const OpenDirectory* dir = resolveDirectory(directory, directory.size());
        if (!dir) return names;
        const int dirFd = dir->fd.get();
        const DirListing* listing = listDirectory(dirFd);
        if (!listing) return names;
        for (std::size_t i : listing->byKey) {
            const DirEntry& e = listing->entries[i];
            if (e.hostName[0] == '.' || isUnreachableName(e.sjisUpper)) continue;
            if (!names.empty() && names.back().name == e.sjisUpper) continue;
            struct stat st {};
            if (fstatat(dirFd, e.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
            names.push_back({e.sjisUpper, e.hostName});
        }
        return names;
    }

    bool isDirectory(const DrivePath& path) override {
        Call call(*this);
        return resolveDirectory(path, path.size()) != nullptr;
    }

    std::string hostDirectory(const DrivePath& path) override {
        Call call(*this);
        const OpenDirectory* dir = resolveDirectory(path, path.size());
        return dir ? dir->host : std::string();
    }

    HostFile* create(const DrivePath& path) override {
        Call call(*this);
        int dirFd = -1;
        std::string leaf;
        bool exists = false;
        if (resolveLeaf(path, dirFd, leaf, exists) != 0) return nullptr;
        return hostFileCreateAt(dirFd, leaf);
    }

    int remove(const DrivePath& path) override {
        Call call(*this);
        int dirFd = -1;
        std::string leaf;
        bool exists = false;
        if (resolveLeaf(path, dirFd, leaf, exists) != 0 || !exists) return -1;
        return unlinkat(dirFd, leaf.c_str(), 0) == 0 ? 0 : -1;
    }

    void removeIfKilled(const DrivePath& path) override {
        Call call(*this);
        int dirFd = -1;
        std::string leaf;
        bool exists = false;
        if (resolveLeaf(path, dirFd, leaf, exists) != 0 || !exists) return;
        hostFileRemoveIfKilled(dirFd, leaf);
    }

private:
    // Outside a walk, nothing outlives the call.
    struct Call {
        explicit Call(HostFolderDrive& drive) : drive_(drive) {}
        ~Call() {
            if (!walk.open) drive_.forget();
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        HostFolderDrive& drive_;
    };

    std::string rootHost() const {
        return root_ == "." ? "" : root_ == "/" ? "/" : root_ + (root_.ends_with('/') ? "" : "/");
    }

    // Component i of path as the user typed it, in the host's codeset, when
    // the typed path runs through components 0..i; else empty.
    std::string typedHost(const DrivePath& path, std::size_t i) const {
        if (!walk.open || walk.drive != this || i >= walk.typed.size() || i >= path.size()) return {};
        for (std::size_t j = 0; j <= i; ++j) {
            if (upperCaseDosText(walk.typed[j]) != upperCaseDosText(path[j])) return {};
        }
        bool ok = false;
        std::string host = sjisToHost(walk.typed[i], &ok);
        return ok ? host : std::string();
    }

    // The host name to try first for the last component: as typed, or as
    // the walk's last search in that directory found it; else empty.
    std::string preferredLeaf(const DrivePath& path) const {
        std::string typed = typedHost(path, path.size() - 1);
        if (!typed.empty() || found_.empty()) return typed;
        if (upperCasedKeys(path, path.size() - 1) != foundIn_) return {};
        const std::string key = upperCaseDosText(path.back());
        auto it = std::lower_bound(found_.begin(), found_.end(), key,
                                   [](const DriveEntry& e, const std::string& k) { return e.name < k; });
        return it != found_.end() && it->name == key ? it->hostName : std::string();
    }

    // The first count components, each resolved as a directory and open:
    // from the longest part open already, the rest as a whole when every
    // component is there by its own name (or as typed), else its parent so
    // and the last alone, else one component at a time. nullptr with errno
    // set; the directory stays open until the call or the walk ends.
    const OpenDirectory* resolveDirectory(const DrivePath& path, std::size_t count) {
        // The walk's paths come upper-cased already: no copy of them then
        // (only the first count keys are used).
        DrivePath upperCased;
        const bool lower =
            std::any_of(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(count), [](const std::string& c) {
                return std::any_of(c.begin(), c.end(), [](char b) { return b >= 'a' && b <= 'z'; });
            });
        if (lower) upperCased = upperCasedKeys(path, count);
        const DrivePath& keys = lower ? upperCased : path;
        if (opened_.size() > kOpenDirectories) keepOnlyNearAncestors(keys, count);
        const OpenDirectory* base = nullptr;
        for (const OpenDirectory& d : opened_) {
            if (d.keys.size() <= count && std::equal(d.keys.begin(), d.keys.end(), keys.begin()) &&
                (!base || d.keys.size() > base->keys.size()))
                base = &d;
        }
        if (!base) {
            Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (root.get() < 0) return nullptr;
            opened_.push_back({{}, std::move(root), rootHost()});
            base = &opened_.back();
        }
        if (base->keys.size() == count) return base;
        // Copies: opened_ grows below.
        std::size_t start = base->keys.size();
        int baseFd = base->fd.get();
        std::string baseHost = base->host;
        std::vector<std::string> spelled;
        bool whole = true;
        for (std::size_t i = start; i < count; ++i) {
            std::string host = typedHost(path, i);
            bool ok = !host.empty();
            if (!ok) host = sjisToHost(path[i], &ok);
            whole = whole && ok && !host.empty();
            spelled.push_back(std::move(host));
        }
        for (std::size_t end = count; whole && end > start && end + 1 >= count; --end) {
            std::string joined;
            for (std::size_t i = start; i < end; ++i) joined += (i > start ? "/" : "") + spelled[i - start];
            int fd = openat(baseFd, joined.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) continue;
            opened_.push_back({DrivePath(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(end)), Fd(fd),
                               baseHost + joined + "/"});
            if (end == count) return &opened_.back();
            start = end;
            baseFd = fd;
            baseHost = opened_.back().host;
            break;
        }
        for (std::size_t i = start; i < count; ++i) {
            const std::string typed = typedHost(path, i);
            std::string host;
            bool found = false;
            if (resolveComponent(baseFd, path[i], Kind::Directory, host, found, typed.empty() ? nullptr : &typed) != 0)
                return nullptr;
            int next = openat(baseFd, host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) return nullptr;
            opened_.push_back({DrivePath(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i) + 1), Fd(next),
                               baseHost + host + "/"});
            baseFd = next;
            baseHost = opened_.back().host;
        }
        return &opened_.back();
    }

    // Room for more: what is kept is the root and the nearest directories
    // above the path in work, so that a walk down a tree opens each new
    // directory relative to its parent, never from the root again (a tree
    // then costs what it holds, not the square of its depth or breadth).
    void keepOnlyNearAncestors(const DrivePath& keys, std::size_t count) {
        constexpr std::size_t kNearLevels = 2;
        std::erase_if(opened_, [&](const OpenDirectory& d) {
            const bool above = d.keys.size() <= count && std::equal(d.keys.begin(), d.keys.end(), keys.begin());
            return !above || (!d.keys.empty() && d.keys.size() + kNearLevels < count);
        });
    }

    // The directory of the last component, and that component's host name.
    int resolveLeaf(const DrivePath& path, int& dirFd, std::string& leaf, bool& exists) {
        if (path.empty()) {
            errno = EISDIR;
            return -1;
        }
        const OpenDirectory* dir = resolveDirectory(path, path.size() - 1);
        if (!dir) return -1;
        dirFd = dir->fd.get();
        const std::string preferred = preferredLeaf(path);
        return resolveComponent(dirFd, path.back(), Kind::File, leaf, exists, preferred.empty() ? nullptr : &preferred);
    }

    std::string root_;
    std::vector<OpenDirectory> opened_;
    DrivePath foundIn_;              // the directory of the walk's last search, upper-cased
    std::vector<DriveEntry> found_;  // what it found, by name
};

}  // namespace

void hostFolderBeginWalk(const Drive* drive, DrivePath typed) {
    hostFolderEndWalk();
    walk.open = true;
    ++walk.generation;
    walk.drive = drive;
    walk.typed = std::move(typed);
}

void hostFolderEndWalk() {
    walk.open = false;
    walk.drive = nullptr;
    walk.typed.clear();
    for (HostFolderDrive* drive : liveDrives) drive->forget();
}

void hostFolderForgetListings() { keptListings.clear(); }

std::unique_ptr<Drive> makeHostFolderDrive(std::string root) {
    return std::make_unique<HostFolderDrive>(std::move(root));
}

std::unique_ptr<DriveFile> openHostFileForReading(const std::string& hostPath) {
    return openForReading(AT_FDCWD, hostPath.c_str());
}
