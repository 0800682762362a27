// Disk images for the tests: FAT volumes made by the real tools (mformat,
// mcopy, mmd from mtools; mkfs.fat from dosfstools) and wrapped into each
// container the reader takes. Nothing binary is stored: every image is
// built when a test asks for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

using Bytes = std::vector<std::uint8_t>;

// A file to put on a disk: its path there ("CG/CG01.ASK"; directories are
// made as needed) and its bytes.
struct DiskFile {
    std::string path;
    std::string bytes;
};

// A 2HD floppy (77 x 2 x 8 x 1,024, FAT12, media FEh, 192 root entries),
// raw, holding files. workDir is a scratch directory. Empty when a tool
// fails.
Bytes makeFloppy2hd(const std::string& workDir, const std::vector<DiskFile>& files);
// A FAT16 volume of that many cylinders of the hard disk below, with
// 1,024-byte logical sectors as NEC MS-DOS formats a partition.
Bytes makeHardDiskVolume(const std::string& workDir, const std::vector<DiskFile>& files, std::uint32_t cylinders = 299);

// A raw PC-9801 hard disk of 512-byte sectors, 17 sectors, 8 heads and 300
// cylinders: the IPL and partition table in cylinder 0, then the volumes as
// its DOS partitions, one after another from cylinder 1 (the whole volume
// of 299 cylinders alone).
Bytes makeHardDisk(const std::vector<Bytes>& volumes);
Bytes makeHardDisk(const Bytes& volume);

// Containers over a raw 2HD floppy.
Bytes wrapD88(const Bytes& raw, bool shortTable = false);  // shortTable: a 160-entry header
Bytes wrapFdi(const Bytes& raw);
Bytes wrapNfd0(const Bytes& raw);
// retries: the number of extra copies each sector has (alternative reads
// filled with garbage); one special-read record on track 0.
Bytes wrapNfd1(const Bytes& raw, int retries = 0);
// Containers over a raw hard disk of makeHardDisk's geometry.
Bytes wrapHdi(const Bytes& disk);
Bytes wrapNhd(const Bytes& disk);

void writeBytes(const std::string& path, const Bytes& bytes);
Bytes readBytes(const std::string& path);

}  // namespace testkit
