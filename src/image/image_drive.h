// A disk image as a read-only DOS drive (host/drive.h): the container
// (image/disk.h), the partition, the FAT volume (image/fat.h). Writes are
// refused as a write-protected disk refuses them (EROFS).
//
// Spelling: PATH, PATH@N (the N-th disk of a D88 file, or the N-th DOS
// partition of a hard disk), PATH:raw (a hard disk dumped without a
// header; also PATH@N:raw).
#pragma once

#include "image/disk.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ImageDriveResult {
    std::unique_ptr<Drive> drive;
    std::string error;               // when there is no drive
    std::vector<std::string> notes;  // what was found wrong on a disk that is still read
    int disks = 1;                   // in the file, as image/disk.h's DiskResult
};

// displayName names the image in the notes the drive gives as its files
// are opened ("GAME.D88:CG/CG01.ASK: ...").
ImageDriveResult openImageDrive(std::shared_ptr<DriveFile> file, std::string displayName, DiskChoice choice);

// Takes "@N" and ":raw" off the end of text. False when a suffix is
// malformed (@0, @x).
bool takeImageSuffixes(std::string& text, DiskChoice& choice);

// The extensions (upper-cased, with the dot) of the files that a walk
// looks at as disk images.
bool isImageExtension(std::string_view extension);

// --drive=X:PATH[@N][:raw] when PATH is no directory: the image at the host
// path PATH becomes drive X. 0, or -1 with error set; notes as above.
int mountImageDrive(char letter, std::string hostPathAndSuffixes, std::string& error, std::vector<std::string>& notes);
// The image file at a DOS path seen as a directory at that same path
// (host/dos_files.h's dosMountAt), until dosUnmount. 0 or -1 with error.
// choice picks the disk of a D88 file; disks, when given, is set to the
// number of disks in the file.
int mountImageAtPath(const std::string& dosPath, std::string displayName, std::string& error,
                     std::vector<std::string>& notes, DiskChoice choice = {}, int* disks = nullptr);
