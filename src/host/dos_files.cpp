// MS-DOS file services over the host file system. Paths are walked one
// directory descriptor at a time (openat), so a path of any length resolves
// and no component is looked up twice by name.
#include "host/dos_files.h"

#include "host/host_file.h"
#include "host/host_text.h"
#include "host/sjis.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

struct DosFile {
    int fd = -1;
    HostFile* output = nullptr;  // dosCreateReplacing: the file being written
};

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The drive table, A..Z.
std::array<std::string, 26> driveTable;

// A Shift-JIS DOS path taken apart: drive letter (0 for none), whether it
// starts at the root, and its components (empty ones dropped).
struct PathComponents {
    char drive = 0;
    bool fromRoot = false;
    std::vector<std::string> components;
    bool endsInSeparator = false;
};

PathComponents splitPathComponents(std::string_view path) {
    PathComponents p;
    std::size_t i = 0;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        p.drive = static_cast<char>(path[0] & ~0x20);
        i = 2;
    }
    p.fromRoot = i < path.size() && isSeparator(path[i]);
    std::string component;
    for (; i < path.size(); i += sjisCharLength(path, i)) {
        std::size_t n = sjisCharLength(path, i);
        if (n == 1 && isSeparator(path[i])) {
            if (!component.empty()) p.components.push_back(std::move(component));
            component.clear();
            p.endsInSeparator = true;
        } else {
            component.append(path.substr(i, n));
            p.endsInSeparator = false;
        }
    }
    if (!component.empty()) p.components.push_back(std::move(component));
    return p;
}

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

// Where a path leads: its directory (open) and the host name of its last
// component (empty when the path names a directory).
struct ResolvedPath {
    Fd dir;
    std::string leaf;
    bool leafExists = false;
};

int openStartDirectory(const PathComponents& p) {
    if (p.drive) {
        const std::string& mapped = driveTable[static_cast<std::size_t>(p.drive - 'A')];
        if (mapped.empty()) {
            errno = ENOENT;  // no such drive
            return -1;
        }
        return open(mapped.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return open(p.fromRoot ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Resolves every component but the last as a directory. The last one, in
// leaf, is resolved too (to its host name) unless it is a search mask, which
// stays as given; leaf is empty when the path ends in a separator or names
// no component.
enum class Leaf { Name, Mask };
int resolvePath(std::string_view path, ResolvedPath& out, Leaf leaf = Leaf::Name) {
    PathComponents p = splitPathComponents(path);
    out.dir.reset(openStartDirectory(p));
    if (out.dir.get() < 0) return -1;
    std::size_t directories = p.components.size();
    if (!p.endsInSeparator && directories > 0) --directories;
    for (std::size_t i = 0; i < directories; ++i) {
        std::string host;
        bool found = false;
        if (resolveComponent(out.dir.get(), p.components[i], Kind::Directory, host, found) != 0) return -1;
        int next = openat(out.dir.get(), host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return -1;
        out.dir.reset(next);
    }
    out.leaf.clear();
    out.leafExists = false;
    if (directories == p.components.size()) return 0;
    if (leaf == Leaf::Mask) {
        out.leaf = p.components.back();
        return 0;
    }
    return resolveComponent(out.dir.get(), p.components.back(), Kind::File, out.leaf, out.leafExists);
}

DosFile* wrapFd(int fd) {
    if (fd < 0) return nullptr;
    auto* file = new DosFile;
    file->fd = fd;
    return file;
}

// DOS wildcards over one part of a name (base name or extension): "?" is
// one character, or nothing once the name part is used up; "*" is the rest
// of the part. Both are upper-cased Shift-JIS.
bool matchPart(std::string_view pattern, std::string_view name) {
    std::size_t i = 0, j = 0;
    while (i < pattern.size()) {
        if (pattern[i] == '*') return true;
        if (pattern[i] == '?') {
            if (j < name.size()) j += sjisCharLength(name, j);
            ++i;
            continue;
        }
        std::size_t n = sjisCharLength(pattern, i);
        if (j >= name.size() || pattern.substr(i, n) != name.substr(j, sjisCharLength(name, j))) return false;
        i += n;
        j += n;
    }
    return j == name.size();
}

// Splits at the last dot: the dot itself belongs to neither part.
std::pair<std::string_view, std::string_view> splitAtLastDot(std::string_view s) {
    std::size_t dot = s.rfind('.');  // 2Eh is never the second byte of a character
    if (dot == std::string_view::npos) return {s, {}};
    return {s.substr(0, dot), s.substr(dot + 1)};
}

bool matchDosPattern(std::string_view pattern, std::string_view name) {
    auto [patternBase, patternExtension] = splitAtLastDot(pattern);
    auto [base, extension] = splitAtLastDot(name);
    return matchPart(patternBase, base) && matchPart(patternExtension, extension);
}

// A name that a DOS path cannot carry: a single-byte "\" would split it,
// a ":" make its start a drive.
bool isUnreachableName(std::string_view sjis) {
    for (std::size_t i = 0; i < sjis.size(); i += sjisCharLength(sjis, i)) {
        if ((sjis[i] == '\\' || sjis[i] == ':') && sjisCharLength(sjis, i) == 1) return true;
    }
    return false;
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

}  // namespace

DosFile* dosOpenRead(std::string_view path) {
    ResolvedPath r;
    if (resolvePath(path, r) != 0 || r.leaf.empty()) return nullptr;
    // Non-blocking open: a FIFO must not hang the run; reads block again below.
    int fd = openat(r.dir.get(), r.leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Nothing written in the run may replace a file it reads (an archive
    // holding a member of its own name).
    hostFileNoteInUse(fd);
    return wrapFd(fd);
}

DosFile* dosCreateReplacing(std::string_view path) {
    ResolvedPath r;
    if (resolvePath(path, r) != 0 || r.leaf.empty()) return nullptr;
    HostFile* output = hostFileCreateAt(r.dir.get(), r.leaf);
    if (!output) return nullptr;
    auto* file = new DosFile;
    file->output = output;
    return file;
}

int dosCommit(DosFile* file) {
    int rc = hostFileCommit(file->output);
    delete file;
    return rc;
}

void dosAbandon(DosFile* file) {
    hostFileAbandon(file->output);
    delete file;
}

int dosCommitTogether(DosFile* const* files, std::size_t n) {
    std::vector<HostFile*> outputs;
    for (std::size_t i = 0; i < n; ++i) outputs.push_back(files[i]->output);
    std::vector<int> errors(n);
    hostFileFlushAll(outputs.data(), n, errors.data());
    int rc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (rc == 0 && errors[i] == 0) {
            rc = dosCommit(files[i]);
        } else {
            rc = -1;
            dosAbandon(files[i]);
        }
    }
    return rc;
}

void dosClose(DosFile* file) {
    if (!file) return;
    if (file->output) {  // a replacing file closed without commit
        dosAbandon(file);
        return;
    }
    hostFileForgetInUse(file->fd);
    close(file->fd);
    delete file;
}

int dosRead(DosFile* file, void* buffer, std::size_t n) {
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
        ssize_t got = read(file->fd, p, std::min<std::size_t>(n, SSIZE_MAX));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return -1;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return 0;
}

int dosWrite(DosFile* file, const void* buffer, std::size_t n) {
    if (!file->output) {
        errno = EBADF;  // opened for reading
        return -1;
    }
    return hostFileWrite(file->output, buffer, n);
}

// As on DOS, a position past the end is taken (a read there then fails);
// only one before the start is refused.
int dosSeek(DosFile* file, std::int64_t position) {
    if (position < 0) return -1;
    return lseek(file->fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position) ? 0 : -1;
}

std::int32_t dosFileLength(DosFile* file) {
    struct stat st {};
    if (fstat(file->fd, &st) != 0 || st.st_size < 0) return 0;
    return st.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(st.st_size);
}

int dosRemove(std::string_view path) {
    ResolvedPath r;
    if (resolvePath(path, r) != 0 || r.leaf.empty() || !r.leafExists) return -1;
    return unlinkat(r.dir.get(), r.leaf.c_str(), 0) == 0 ? 0 : -1;
}

void dosRemoveIfKilled(std::string_view path) {
    ResolvedPath r;
    if (resolvePath(path, r) != 0 || r.leaf.empty() || !r.leafExists) return;
    hostFileRemoveIfKilled(r.dir.get(), r.leaf);
}

void dosForgetRemoveIfKilled() { hostFileForgetRemoveIfKilled(); }

bool dosFindFirst(std::string_view pattern, DosSearch& search) {
    search = DosSearch{};
    ResolvedPath r;
    if (resolvePath(pattern, r, Leaf::Mask) != 0 || r.leaf.empty()) return false;
    std::string mask = upperCaseDosText(r.leaf);
    if (isPlainName(mask) && findExactly(r.dir.get(), mask)) {
        search.hostNames.push_back(sjisToHost(mask));
        search.names.push_back(std::move(mask));
        return dosFindNext(search);
    }
    const DirListing* listing = listDirectory(r.dir.get());
    if (!listing) return false;
    // By key, then host name (the order of byKey): names that differ only in
    // case are one DOS name, reported with the first of its host names.
    for (std::size_t i : listing->byKey) {
        const DirEntry& e = listing->entries[i];
        if (e.hostName[0] == '.' || isUnreachableName(e.sjisUpper)) continue;
        if (!matchDosPattern(mask, e.sjisUpper) || !isOrdinaryFile(r.dir.get(), e)) continue;
        if (!search.names.empty() && search.names.back() == e.sjisUpper) continue;
        search.names.push_back(e.sjisUpper);
        search.hostNames.push_back(e.hostName);
    }
    return dosFindNext(search);
}

bool dosFindNext(DosSearch& search) {
    if (search.next >= search.names.size()) return false;
    search.foundHost = search.hostNames[search.next];
    search.found = search.names[search.next++];
    return true;
}

bool dosIsDirectory(std::string_view path) {
    ResolvedPath r;
    return resolvePath(std::string(path) + "\\", r) == 0 && r.leaf.empty();
}

std::vector<std::string> dosSubdirectories(std::string_view path) {
    std::vector<std::string> names;
    ResolvedPath r;
    if (resolvePath(std::string(path) + "\\", r) != 0 || !r.leaf.empty()) return names;
    const DirListing* listing = listDirectory(r.dir.get());
    if (!listing) return names;
    for (std::size_t i : listing->byKey) {
        const DirEntry& e = listing->entries[i];
        if (e.hostName[0] == '.' || isUnreachableName(e.sjisUpper)) continue;
        if (!names.empty() && names.back() == e.sjisUpper) continue;
        struct stat st {};
        if (fstatat(r.dir.get(), e.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        names.push_back(e.sjisUpper);
    }
    return names;
}

int dosMapDrive(char letter, std::string hostDirectory) {
    char upper = static_cast<char>(letter & ~0x20);
    if (upper < 'A' || upper > 'Z' || hostDirectory.empty()) return -1;
    struct stat st {};
    if (stat(hostDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    driveTable[static_cast<std::size_t>(upper - 'A')] = std::move(hostDirectory);
    return 0;
}
