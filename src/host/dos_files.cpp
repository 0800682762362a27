// MS-DOS file services over drives (host/drive.h): the path is taken apart
// here, its drive found (a letter of the drive table, a disk image mounted
// at a path, or the host's current or root directory), and the rest is the
// drive's to resolve.
#include "host/dos_files.h"

#include "host/drive.h"
#include "host/host_folder.h"
#include "host/host_file.h"
#include "host/sjis.h"

#include <array>
#include <cerrno>
#include <climits>
#include <utility>

#include <sys/stat.h>

struct DosFile {
    std::unique_ptr<DriveFile> input;  // dosOpenRead: the file being read
    HostFile* output = nullptr;        // dosCreateReplacing: the file being written
};

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The drive table, A..Z, and the images mounted at paths: never destroyed,
// since an image drive holds a file open that the host-file service (whose
// records end with the program) knows as in use.
// Made at first use, so that a static object elsewhere may use them at any
// time.
std::array<std::unique_ptr<Drive>, 26>& drives() {
    static auto* table = new std::array<std::unique_ptr<Drive>, 26>;
    return *table;
}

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

// Disk images mounted at a path: the image file's own path, taken apart,
// its components upper-cased. A path that runs through it goes on inside
// the image.
struct Mount {
    char drive = 0;
    bool fromRoot = false;
    std::vector<std::string> keys;
    std::unique_ptr<Drive> drive_;
};
std::vector<Mount>& mountList() {
    static auto* list = new std::vector<Mount>;
    return *list;
}

std::vector<std::string> upperCased(const std::vector<std::string>& components) {
    std::vector<std::string> keys;
    for (const std::string& c : components) keys.push_back(upperCaseDosText(c));
    return keys;
}

Drive& currentDirectoryDrive() {
    static std::unique_ptr<Drive> drive = makeHostFolderDrive(".");
    return *drive;
}

Drive& rootDirectoryDrive() {
    static std::unique_ptr<Drive> drive = makeHostFolderDrive("/");
    return *drive;
}

// The drive a path lies on and the components under its root. whole: the
// path names a directory, so it may end at a mounted image's own path (a
// name leaf at that path is the image file itself, on the drive below).
Drive* driveOf(const PathComponents& p, bool whole, DrivePath& rest) {
    std::size_t directories = p.components.size();
    if (!whole && directories > 0) --directories;
    Mount* best = nullptr;
    for (Mount& m : mountList()) {
        if (m.drive != p.drive || (m.drive == 0 && m.fromRoot != p.fromRoot)) continue;
        if (m.keys.size() > directories || (best && best->keys.size() >= m.keys.size())) continue;
        bool match = true;
        for (std::size_t i = 0; match && i < m.keys.size(); ++i) match = upperCaseDosText(p.components[i]) == m.keys[i];
        if (match) best = &m;
    }
    std::size_t skip = best ? best->keys.size() : 0;
    rest.assign(p.components.begin() + static_cast<std::ptrdiff_t>(skip), p.components.end());
    if (best) return best->drive_.get();
    if (p.drive) {
        Drive* drive = drives()[static_cast<std::size_t>(p.drive - 'A')].get();
        if (!drive) errno = ENOENT;  // no such drive
        return drive;
    }
    return p.fromRoot ? &rootDirectoryDrive() : &currentDirectoryDrive();
}

// A path whose last component names a file: its drive and components.
Drive* driveOfName(std::string_view path, DrivePath& rest) {
    PathComponents p = splitPathComponents(path);
    if (p.endsInSeparator || p.components.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return driveOf(p, false, rest);
}

std::vector<std::string> driveProblems;

}  // namespace

void dosNoteDriveProblem(std::string text) { driveProblems.push_back(std::move(text)); }

std::vector<std::string> dosTakeDriveProblems() { return std::exchange(driveProblems, {}); }

HostFile* Drive::create(const DrivePath&) {
    errno = EROFS;
    return nullptr;
}

int Drive::remove(const DrivePath&) {
    errno = EROFS;
    return -1;
}

void Drive::removeIfKilled(const DrivePath&) {}

std::string Drive::hostDirectory(const DrivePath&) { return {}; }

DosFile* dosOpenRead(std::string_view path) {
    DrivePath rest;
    Drive* drive = driveOfName(path, rest);
    if (!drive) return nullptr;
    std::unique_ptr<DriveFile> input = drive->open(rest);
    if (!input) return nullptr;
    auto* file = new DosFile;
    file->input = std::move(input);
    return file;
}

std::unique_ptr<DriveFile> dosOpenDriveFile(std::string_view path) {
    DrivePath rest;
    Drive* drive = driveOfName(path, rest);
    return drive ? drive->open(rest) : nullptr;
}

DosFile* dosCreateReplacing(std::string_view path) {
    DrivePath rest;
    Drive* drive = driveOfName(path, rest);
    if (!drive) return nullptr;
    HostFile* output = drive->create(rest);
    if (!output) return nullptr;
    auto* file = new DosFile;
    file->output = output;
    return file;
}

int dosCommit(DosFile* file) {
    int rc = hostFileCommit(file->output);
    delete file;
    hostFolderForgetListings();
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
    delete file;
}

int dosRead(DosFile* file, void* buffer, std::size_t n) {
    if (!file->input) {
        errno = EBADF;  // opened for writing
        return -1;
    }
    return file->input->read(buffer, n);
}

int dosWrite(DosFile* file, const void* buffer, std::size_t n) {
    if (!file->output) {
        errno = EBADF;  // opened for reading
        return -1;
    }
    return hostFileWrite(file->output, buffer, n);
}

int dosSeek(DosFile* file, std::int64_t position) { return file->input ? file->input->seek(position) : -1; }

std::int32_t dosFileLength(DosFile* file) {
    std::int64_t length = file->input ? file->input->length() : 0;
    return length > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(length);
}

int dosRemove(std::string_view path) {
    DrivePath rest;
    Drive* drive = driveOfName(path, rest);
    int rc = drive ? drive->remove(rest) : -1;
    hostFolderForgetListings();
    return rc;
}

void dosBeginWalk(std::string_view typed) {
    const int saved = errno;
    DrivePath rest;
    Drive* drive = driveOf(splitPathComponents(typed), true, rest);
    hostFolderBeginWalk(drive, std::move(rest));
    errno = saved;
}

void dosEndWalk() { hostFolderEndWalk(); }

void dosRemoveIfKilled(std::string_view path) {
    DrivePath rest;
    if (Drive* drive = driveOfName(path, rest)) drive->removeIfKilled(rest);
}

void dosForgetRemoveIfKilled() { hostFileForgetRemoveIfKilled(); }

bool dosFindFirst(std::string_view pattern, DosSearch& search) {
    search = DosSearch{};
    DrivePath rest;
    Drive* drive = driveOfName(pattern, rest);
    if (!drive) return false;
    std::string mask = std::move(rest.back());
    rest.pop_back();
    std::vector<DriveEntry> found;
    if (drive->find(rest, mask, found) != 0) {
        search.error = errno != 0 ? errno : EIO;
        return false;
    }
    for (DriveEntry& e : found) {
        search.names.push_back(std::move(e.name));
        search.hostNames.push_back(std::move(e.hostName));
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
    DrivePath rest;
    Drive* drive = driveOf(splitPathComponents(std::string(path) + "\\"), true, rest);
    return drive && drive->isDirectory(rest);
}

std::string dosHostDirectory(std::string_view directory) {
    if (directory.empty()) return {};
    DrivePath rest;
    Drive* drive = driveOf(splitPathComponents(std::string(directory) + "\\"), true, rest);
    return drive ? drive->hostDirectory(rest) : std::string();
}

std::vector<DriveEntry> dosSubdirectories(std::string_view path) {
    DrivePath rest;
    Drive* drive = driveOf(splitPathComponents(std::string(path) + "\\"), true, rest);
    return drive ? drive->subdirectories(rest) : std::vector<DriveEntry>{};
}

int dosMapDrive(char letter, std::string hostDirectory) {
    char upper = static_cast<char>(letter & ~0x20);
    if (upper < 'A' || upper > 'Z' || hostDirectory.empty()) return -1;
    struct stat st {};
    if (stat(hostDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    drives()[static_cast<std::size_t>(upper - 'A')] = makeHostFolderDrive(std::move(hostDirectory));
    return 0;
}

int dosMountDrive(char letter, std::unique_ptr<Drive> drive) {
    char upper = static_cast<char>(letter & ~0x20);
    if (upper < 'A' || upper > 'Z' || !drive) return -1;
    drives()[static_cast<std::size_t>(upper - 'A')] = std::move(drive);
    return 0;
}

void dosMountAt(std::string_view path, std::unique_ptr<Drive> drive) {
    PathComponents p = splitPathComponents(path);
    dosUnmount(path);
    mountList().push_back({p.drive, p.fromRoot, upperCased(p.components), std::move(drive)});
}

void dosUnmount(std::string_view path) {
    PathComponents p = splitPathComponents(path);
    std::vector<std::string> keys = upperCased(p.components);
    std::erase_if(mountList(),
                  [&](const Mount& m) { return m.drive == p.drive && m.fromRoot == p.fromRoot && m.keys == keys; });
}
