// A DOS drive: what holds the files behind the DOS file services
// (host/dos_files.h). Two kinds exist: a host folder (host/host_folder.h)
// and a disk image (image/image_drive.h), read-only like a write-protected
// disk.
//
// A drive is given paths as components under its root, in Shift-JIS as the
// caller wrote them (empty components dropped); it matches them case-blind
// and reports names upper-cased. Calls fail with nullptr or -1 and errno
// set (ENOENT, ENOTDIR, EROFS on a read-only drive, EIO for a damaged
// image); a drive that knows more (a broken cluster chain) says so through
// dosNoteDriveProblem, and the caller takes the notes with dosTakeDriveProblems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct HostFile;

using DrivePath = std::vector<std::string>;

// One name a directory search found.
struct DriveEntry {
    std::string name;      // Shift-JIS, upper-cased
    std::string hostName;  // the name in the host's codeset, in the drive's own case
};

// A file open for reading.
class DriveFile {
public:
    virtual ~DriveFile() = default;
    // Exactly n bytes at the read position, which moves on: 0, or -1 when
    // fewer arrive.
    virtual int read(void* buffer, std::size_t n) = 0;
    // A position past the end is taken (a read there fails); a negative one
    // or one the file cannot take is refused: 0 or -1.
    virtual int seek(std::int64_t position) = 0;
    virtual std::int64_t length() = 0;
    // Exactly n bytes at offset, the read position left alone: 0 or -1.
    virtual int readAt(std::int64_t offset, void* buffer, std::size_t n) = 0;
};

// A file read through readAt alone, its read position kept here.
class PositionedDriveFile : public DriveFile {
public:
    int read(void* buffer, std::size_t n) override {
        if (readAt(position_, buffer, n) != 0) return -1;
        position_ += static_cast<std::int64_t>(n);
        return 0;
    }
    int seek(std::int64_t position) override {
        if (position < 0) return -1;
        position_ = position;
        return 0;
    }

private:
    std::int64_t position_ = 0;
};

class Drive {
public:
    virtual ~Drive() = default;
    virtual std::unique_ptr<DriveFile> open(const DrivePath& path) = 0;
    // The ordinary files of directory whose names match the DOS mask (no
    // directories, no names beginning with "."), in sorted order, each name
    // once: 0, or -1 when the directory cannot be read.
    virtual int find(const DrivePath& directory, std::string_view mask, std::vector<DriveEntry>& found) = 0;
    // The subdirectories, upper-cased, in sorted order, each with its host
    // name; a walk through them always ends.
    virtual std::vector<DriveEntry> subdirectories(const DrivePath& directory) = 0;
    virtual bool isDirectory(const DrivePath& path) = 0;

    // The host path of a directory on the drive, each component in its own
    // case, in the host's codeset, ending in "/" (empty for the current
    // directory); empty too for a drive that is no host folder.
    virtual std::string hostDirectory(const DrivePath& directory);

    // Writing (host/host_file.h). A read-only drive refuses with EROFS.
    virtual HostFile* create(const DrivePath& path);
    virtual int remove(const DrivePath& path);
    virtual void removeIfKilled(const DrivePath& path);
};

// What a drive found wrong, in the host's codeset, for the caller to show
// (a full sentence without "tevo: ").
void dosNoteDriveProblem(std::string text);
std::vector<std::string> dosTakeDriveProblems();
