// The one way a file is written on the host. A file is created unseen and
// reaches its name only whole, at the commit: nothing written ever follows a
// link, replaces a file the run is using, or leaves a temporary file behind.
//
//   HostFile* f = hostFileCreate("out/A.png");   // or hostFileCreateAt(dirFd, name)
//   hostFileWrite(f, bytes, n) ...;              // 0 or -1
//   hostFileCommit(f);                           // 0 or -1; or hostFileAbandon(f)
//
// Failures return nullptr or -1 with errno set: EISDIR (the target is a
// directory), EACCES (the target is a file that a plain create could not
// open for writing, such as a read-only one: it is never replaced), EBUSY
// (the target is a file the run uses), EEXIST (no-clobber and the target
// was there before the run), or the system's own reason.
//
// How the file is made: an unnamed file in the target's directory
// (O_TMPFILE), linked into place, where the file system has it; otherwise a
// hidden temporary name beside the target, created exclusively and known to
// the signal handler (hostFileRemoveTemporaries). The hidden name carries
// the boot, the process id and its start time: the first create in a
// directory removes the ones there that a writer killed outright left
// (its own user's, of this boot, whose process is gone), and says so on
// standard error. Both are renamed over an
// existing target, which is never followed when it is a link; a replaced
// file's permission bits carry over, a new file gets 0666 less the umask.
// When the directory takes no new file but the target is a writable regular
// file of the user's own, the bytes are kept in memory and written into
// that file in place at the commit, as a plain "wb" would.
#pragma once

#include <cstddef>
#include <string_view>

#include <sys/types.h>

struct HostFileOptions {
    bool noClobber = false;  // refuse a target that exists, unless this process wrote it
    bool deferSync = false;  // no fsync at the commit; hostFileSyncDeferred flushes later
};

struct HostFile;  // owned by the caller until its commit or abandon

// dirFd is only borrowed (the service keeps its own descriptor); name is one
// component, no "/".
HostFile* hostFileCreateAt(int dirFd, std::string_view name, HostFileOptions fileOptions = {});
// A host path: its directory part is opened as given, the last component is
// the target.
HostFile* hostFileCreate(std::string_view path, HostFileOptions fileOptions = {});
// What hostFileCreate would refuse before it makes anything (no directory,
// a directory at the target, a file the run uses, no-clobber), asked
// without making the file: 0, or -1 with errno as the create would set it.
int hostFileCheck(std::string_view path, HostFileOptions fileOptions = {});
int hostFileCheckAt(int dirFd, std::string_view name, HostFileOptions fileOptions = {});
int hostFileWrite(HostFile* file, const void* bytes, std::size_t n);
// Puts the file in place and releases it, also on failure (nothing named
// is then left).
int hostFileCommit(HostFile* file);
void hostFileAbandon(HostFile* file);

// Create, one write and commit.
int hostFileWriteWholeAt(int dirFd, std::string_view name, const void* bytes, std::size_t n,
                         HostFileOptions fileOptions = {});
int hostFileWriteWhole(std::string_view path, const void* bytes, std::size_t n, HostFileOptions fileOptions = {});

// Brings what was written to the disk now, where the commit would flush it
// (a file that will replace one; a new file is never flushed), so that the
// commit needs no flush of its own: a thread may flush while another puts
// files in place in order. 0 or -1 (the file is kept; abandon it).
int hostFileFlush(HostFile* file);
// The same for n files together: the writeback of all started at once,
// then each file's own fsync, on several threads at once (so that one
// journal commit serves many); nothing but these files' data is flushed.
// errors[i]: 0, or the errno of file i. 0 when all are on the disk, else -1.
int hostFileFlushAll(HostFile* const* files, std::size_t n, int* errors);

// Flushes what commits with deferSync put in place: one syncfs for each
// file system they wrote to. 0 or -1.
int hostFileSyncDeferred();

// Every later create takes noClobber (the --no-clobber of a whole run).
void hostFileSetNoClobber(bool on);

// Files the run uses (the machine file, an open archive, ...): a target that
// is the same file (device and inode) is refused with EBUSY. Noted by an
// open descriptor; forgotten by the same one before it is closed.
void hostFileNoteInUse(int fd);
void hostFileForgetInUse(int fd);

// The mode a new file gets: 0666 less the process's umask.
mode_t hostFileCreatedMode();

// As on a file system without unnamed files: named temporaries only (tests).
void hostFileForceNamedTemporaries(bool on);

// A whole file that lives only while something runs (the palette file beside
// a running saver): removed too by hostFileRemoveTemporaries, until forgotten.
// One at a time.
void hostFileRemoveIfKilled(int dirFd, std::string_view name);
void hostFileForgetRemoveIfKilled();

// For a signal that ends the program (async-signal-safe): from now on no
// thread starts a new name (one that tries waits for the end), so that
// hostFileRemoveTemporaries, which waits for the names in the making, leaves
// nothing behind.
void hostFileEndingProgram();
// Removes the named temporary files of creates still in progress, and the
// file of hostFileRemoveIfKilled; for a signal that ends the program
// (async-signal-safe).
void hostFileRemoveTemporaries();
