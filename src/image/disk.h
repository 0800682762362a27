// PC-9801 disk-image containers: a file becomes one disk of physical
// sectors in DOS order (LBA), and a hard disk's DOS partition a range of
// its bytes. What is read:
//   D88 (.D88 .D98 .88D .98D; several disks a file, 164- or 160-entry
//     track tables; sectors keyed by their ID field, the first copy of a
//     repeated one kept; tracks that repeat or overlap in the file dropped
//     with a note)
//   FDI, HDI (the same 32-byte geometry header), NHD, NFD r0, NFD r1 (the
//     first copy of each sector; special reads skipped)
//   raw floppies of the sizes in kRawFloppies, raw hard disks on request
// Refused by name: THD, SLH, Virtual98 .HDD, DIP. A file is identified by
// its content (every detector runs; exactly one must accept), never by its
// extension. Every offset and size a header gives is checked against the
// file's length; nothing is padded. Only headers and sector tables are read
// when a disk is opened; sectors are read when asked for.
//
// Errors are values: an empty result with a sentence saying what is wrong.
#pragma once

#include "host/drive.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DiskGeometry {
    std::uint32_t sectorSize = 0;  // physical, bytes
    std::uint32_t sectorsPerTrack = 0;
    std::uint32_t heads = 0;
    std::uint32_t cylinders = 0;
    std::uint64_t sectors() const { return std::uint64_t{sectorsPerTrack} * heads * cylinders; }
};

// One disk: its sectors, each at a place in the file or missing (absent
// from a sector table, or read with an error when the disk was dumped).
class Disk {
public:
    std::string container;  // "D88", "FDI", "raw floppy", ...
    bool hardDisk = false;
    DiskGeometry geometry;
    std::int64_t contiguousStart = -1;   // >= 0: LBA n at contiguousStart + n x sectorSize
    std::vector<std::int64_t> sectorAt;  // else: the file offset of LBA n, -1 when missing
    std::vector<std::string> notes;      // what was found wrong but left the rest readable

    std::uint64_t byteLength() const { return geometry.sectors() * geometry.sectorSize; }
    // The file offset of the byte at offset in the disk, or -1 when its
    // sector is missing.
    std::int64_t fileOffset(std::uint64_t offset) const;
    // Exactly n bytes at a byte offset in the disk: 0, or -1 (a missing
    // sector, a read error, a range past the disk).
    int read(DriveFile& file, std::uint64_t offset, void* buffer, std::size_t n) const;
};

// What the user chose: the index-th disk of a D88 or DOS partition of a
// hard disk (1-based; 0 for the first), a raw hard disk.
struct DiskChoice {
    int index = 0;
    bool rawHardDisk = false;
};

struct DiskResult {
    std::unique_ptr<Disk> disk;
    std::string error;  // when there is no disk
    int disks = 1;      // in the file (a D88 file may hold several), also when the one chosen failed
};

// A byte range of a disk that holds a FAT volume: a floppy whole, the
// chosen DOS partition of a hard disk.
struct VolumePlace {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::string error;
};
// fits: whether a usable boot sector (or a floppy's FAT without one) lies
// at a byte offset of the disk; a raw hard disk's geometry and every
// partition are checked with it.
using VolumeCheck = bool (*)(const Disk& disk, DriveFile& file, std::uint64_t start, std::uint64_t length);
VolumePlace findVolume(const Disk& disk, DriveFile& file, const DiskChoice& choice, VolumeCheck fits);

// fits also tells a raw floppy from any file of its size, and finds a raw
// hard disk's geometry.
DiskResult openDisk(DriveFile& file, const DiskChoice& choice, VolumeCheck fits);
