// A host folder as a DOS drive (host/drive.h): each component is matched
// case-blind against the host directory, the path walked relative to an
// open directory (openat), so a path of any length resolves; a directory is
// listed only where a component is not there by its own name. Host names
// are converted to and from the locale's codeset here.
#pragma once

#include "host/drive.h"

#include <memory>
#include <string>

// root: the host directory the drive starts at ("." for the current one).
std::unique_ptr<Drive> makeHostFolderDrive(std::string root);

// The walk of one argument (host/dos_files.h, dosBeginWalk): until it ends,
// host folders keep the directories they resolved open, take a listing read
// during the walk as current while the directory's times stay as they
// were, and try a component as the user typed it, in the user's case,
// before any other case of it. typed: the components of the argument under
// the root of drive, the drive it lies on.
void hostFolderBeginWalk(const Drive* drive, DrivePath typed);
void hostFolderEndWalk();
// Every kept listing is read afresh: tevo changed a directory itself.
void hostFolderForgetListings();

// A host file opened for reading by its host path (not a DOS path), noted
// in use for the run (host/host_file.h). nullptr with errno set; a
// directory fails with EISDIR.
std::unique_ptr<DriveFile> openHostFileForReading(const std::string& hostPath);
