// A FAT12/FAT16 volume on a disk (image/disk.h), read whole at open: the
// boot sector (or, on a floppy without one, the first FAT's media byte and
// the disk's geometry), the first FAT, and every directory, walked once
// with one cluster -> owner map for the volume. What a hostile volume can
// do is caught there and bounded by the volume's size:
//   a chain that loops, breaks (free, reserved, bad, past the volume) or
//   starts at cluster 0 or 1; clusters claimed by two files or
//   directories (also a directory that leads back to an ancestor); a file
//   larger than its chain; directories deeper than 32; names DOS cannot
//   carry.
// A file or directory so hit carries its problem and the rest of the
// volume stays readable. File data are read only when asked for.
#pragma once

#include "image/disk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FatLayout {
    std::uint32_t bytesPerSector = 0, sectorsPerCluster = 0, reservedSectors = 0, fatCount = 0;
    std::uint32_t rootEntries = 0, totalSectors = 0, sectorsPerFat = 0;
    std::uint8_t media = 0;
    // Derived, in logical sectors from the volume's start.
    std::uint32_t rootStart = 0, rootSectors = 0, dataStart = 0, clusters = 0;
    bool fat16 = false;
    std::uint32_t clusterBytes() const { return bytesPerSector * sectorsPerCluster; }
};

struct FatNode {
    std::string name;  // Shift-JIS as stored ("BASE.EXT"), a leading 05h given back as E5h
    std::string key;   // name upper-cased
    std::uint8_t attributes = 0;
    std::uint32_t firstCluster = 0, size = 0;
    bool directory = false;
    int parent = -1;
    std::vector<int> children;         // directories: sorted by key
    std::vector<std::uint32_t> chain;  // the clusters, in order
    std::uint64_t entryOffset = 0;     // its 32-byte entry, bytes from the volume's start
    std::string problem;               // why it cannot be read; empty when it can
    std::string warning;               // readable, but something is odd
};

class FatVolume {
public:
    const Disk& disk;
    DriveFile& file;
    std::uint64_t start = 0;  // bytes of the disk
    FatLayout layout;
    std::vector<std::uint8_t> fat;   // copy 1, as much as the clusters need
    std::vector<FatNode> nodes;      // [0] is the root directory
    std::vector<std::string> notes;  // problems of the volume and its directories, and odd things

    FatVolume(const Disk& d, DriveFile& f) : disk(d), file(f) {}
    std::uint32_t entry(std::uint32_t cluster) const;
    std::uint64_t clusterOffset(std::uint32_t cluster) const;
    // Exactly n bytes of a readable file at offset within its size: 0 or -1.
    int readFile(const FatNode& node, std::uint64_t offset, void* buffer, std::size_t n) const;
    // "CG/CG01.ASK"; "" for the root.
    std::string pathOf(int node) const;
    // The node a path of components leads to (case-blind), or -1.
    int find(const std::vector<std::string>& path) const;
};

struct VolumeResult {
    std::unique_ptr<FatVolume> volume;
    std::string error;
};
VolumeResult openFatVolume(const Disk& disk, DriveFile& file, std::uint64_t start, std::uint64_t length);

// Whether a FAT volume that can be read lies there (image/disk.h's VolumeCheck).
bool fatVolumeFits(const Disk& disk, DriveFile& file, std::uint64_t start, std::uint64_t length);
