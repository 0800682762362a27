// A host folder as a DOS drive (host/drive.h): each component is matched
// case-blind against the host directory, walked one directory descriptor at
// a time (openat), so a path of any length resolves and no component is
// looked up twice by name. Host names are converted to and from the
// locale's codeset here.
#pragma once

#include "host/drive.h"

#include <memory>
#include <string>

// root: the host directory the drive starts at ("." for the current one).
std::unique_ptr<Drive> makeHostFolderDrive(std::string root);

// A host file opened for reading by its host path (not a DOS path), noted
// in use for the run (host/host_file.h). nullptr with errno set; a
// directory fails with EISDIR.
std::unique_ptr<DriveFile> openHostFileForReading(const std::string& hostPath);
