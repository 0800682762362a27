// The disks the image suites share: one 2HD floppy made by mtools with the
// samples, an archive, Japanese names and a subdirectory, and its FAT
// layout for the tests that damage it.
#pragma once

#include "support/disk_images.h"
#include "support/e2e.h"

#include <cstdint>
#include <string>
#include <vector>

namespace image_test {

using testkit::Bytes;

// The files on the test disks, by their path there. The Japanese names
// are Shift-JIS on the disk: 絵 (8Ah 47h) and 表 (95h 5Ch, a second byte
// that is the DOS separator).
struct DiskContent {
    std::vector<testkit::DiskFile> files;  // as mcopy puts them (ASCII stand-ins for the Japanese names)
    std::string picture(const std::string& name) const;
};
const DiskContent& content();
// A file's path in a host folder that holds the same files (the Japanese
// names in UTF-8).
std::string hostName(const std::string& path);

// The raw 2HD floppy (made once a process) and a FAT16 hard disk.
const Bytes& floppy();
const Bytes& hardDisk();

// The 2HD FAT12 layout of floppy(): FAT 1 at 400h, FAT 2 at C00h, root at
// 1400h, cluster n at 2C00h + (n - 2) x 400h.
constexpr std::size_t kFat1 = 0x400, kFat2 = 0xC00, kRoot = 0x1400;
constexpr std::size_t clusterAt(std::uint32_t n) { return 0x2C00 + (n - 2) * 0x400; }
// The byte offset of the 32-byte entry whose 11-byte name is name83
// ("LINES   ASK") in the directory at dirOffset (dirBytes long); npos when
// absent.
std::size_t findEntry(const Bytes& raw, std::size_t dirOffset, std::size_t dirBytes, const char* name83);
std::uint32_t fat12(const Bytes& raw, std::uint32_t n);
void setFat12(Bytes& raw, std::uint32_t n, std::uint32_t value);  // both copies
std::uint32_t firstCluster(const Bytes& raw, std::size_t entry);

}  // namespace image_test
