// MS-DOS file services over drives (host/drive.h). Every path given here is
// a Shift-JIS DOS path: "\" and "/" separate directories, each component is
// matched case-blind by the drive it lies on, and a drive letter is
// resolved through the drive table (an unmapped drive does not exist).
// Without a letter a path lies in the host's current directory (or its
// root, after a leading separator), unless it runs through a disk image
// mounted at a path (dosMountAt). Host names are converted to and from the
// locale's codeset by the host-folder drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/drive.h"
#include "host/host_text.h"  // the names at this boundary

#include <sys/types.h>

struct DosFile;  // an open file; owned by whoever opened it

// Opens for reading, raw bytes ("rb"). nullptr on failure.
DosFile* dosOpenRead(std::string_view path);
// Creates for writing ("wb") through the host-file service
// (host/host_file.h): the file reaches path whole at dosCommit, an
// existing file (also one whose name differs only in case) is replaced
// then; dosAbandon, or dosClose without a commit, leaves path as it was.
// nullptr on failure, errno set.
DosFile* dosCreateReplacing(std::string_view path);
int dosCommit(DosFile* file);  // 0 or -1; the file is released either way
void dosAbandon(DosFile* file);
// Commits n replacing files, in order, at the cost of one flush for them
// all: 0, or -1 at the first that cannot be flushed or put in place; that
// one and those after it are abandoned, those before it are in place. All
// are released.
int dosCommitTogether(DosFile* const* files, std::size_t n);

void dosClose(DosFile* file);
// Reads exactly n bytes: 0, or -1 when fewer arrive.
int dosRead(DosFile* file, void* buffer, std::size_t n);
// Writes exactly n bytes: 0, or -1 when fewer are written.
int dosWrite(DosFile* file, const void* buffer, std::size_t n);
// Moves the read position to an absolute byte position: 0, or -1 (negative
// positions and positions the file cannot take fail). A position past the
// end is taken, as on DOS; a read there fails.
int dosSeek(DosFile* file, std::int64_t position);
// Length of the open file in bytes (saturated to INT32_MAX).
std::int32_t dosFileLength(DosFile* file);
// Removes a file: 0 or -1.
int dosRemove(std::string_view path);
// The file at path is removed if a signal ends the program before
// dosForgetRemoveIfKilled (host/host_file.h); a missing file is not noted.
void dosRemoveIfKilled(std::string_view path);
void dosForgetRemoveIfKilled();

// Directory search, first and next: ordinary files only (no directories, no
// names beginning with "."), matched against the DOS wildcards of the last
// component by base name and extension, reported upper-cased in sorted order.
struct DosSearch {
    std::vector<std::string> names;      // the matches, Shift-JIS, upper-cased
    std::vector<std::string> hostNames;  // each match's name on the host, in its own case
    std::size_t next = 0;
    std::string found;      // the name the last successful call reported
    std::string foundHost;  // and its host name
    int error = 0;          // when first failed because the directory could not be read: why (errno)
};
bool dosFindFirst(std::string_view pattern, DosSearch& search);
bool dosFindNext(DosSearch& search);

// Whether path names a directory (resolved case-blind, as every path here).
bool dosIsDirectory(std::string_view path);
// The host path of the directory (a DOS path) as it exists on the host:
// each component in its own case, in the host's codeset, "/"-separated and
// ending in "/"; empty for the current directory, and when the directory
// lies on no host folder (a disk image) or is not found.
std::string dosHostDirectory(std::string_view directory);
// The subdirectories of the directory path: Shift-JIS, upper-cased, in
// sorted order, each with its host name; no names beginning with "." and
// no symbolic links, so a walk through them always ends.
std::vector<DriveEntry> dosSubdirectories(std::string_view path);

// The walk of one argument, as the user typed it (Shift-JIS, any case):
// from dosBeginWalk to dosEndWalk the calls that resolve its files share
// the directories they open, a directory's listing is read once (again
// only when the directory visibly changes), and each component is first
// tried as typed, before the other cases of the same DOS name.
void dosBeginWalk(std::string_view typed);
void dosEndWalk();
struct DosWalk {
    explicit DosWalk(std::string_view typed) { dosBeginWalk(typed); }
    ~DosWalk() { dosEndWalk(); }
    DosWalk(const DosWalk&) = delete;
    DosWalk& operator=(const DosWalk&) = delete;
};

// The drive table: maps a drive letter to a host directory. 0 or -1.
int dosMapDrive(char letter, std::string hostDirectory);
// Maps a drive letter to any drive (a disk image). 0 or -1.
int dosMountDrive(char letter, std::unique_ptr<Drive> drive);
// A drive seen at a path, as if the file there were its root directory:
// "GAME.D88\\CG\\CG01.ASK" then opens CG\\CG01.ASK on the drive, while
// "GAME.D88" itself still opens the file. The path is matched as written,
// case-blind (the caller names it the same way each time).
void dosMountAt(std::string_view path, std::unique_ptr<Drive> drive);
void dosUnmount(std::string_view path);
// The file at path as a drive file (for a drive that reads its image
// through the DOS file services). nullptr on failure.
std::unique_ptr<DriveFile> dosOpenDriveFile(std::string_view path);
