/*
 * Produces disk images in memory as byte vectors. Volumes are formatted and filled by external
 * tools working on a scratch file, which is then read back; a hard disk is assembled from such
 * volumes, and the wrap functions put a container's header in front of raw bytes. The usual path
 * is make, then wrap, then writeBytes. A failed tool shows up as an empty vector, to be checked
 * before wrapping: the sector-based wrappers index straight into the raw data.
 */
#include "support/disk_images.h"

#include "support/process.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace testkit {

namespace {

constexpr std::uint32_t kHdSector = 512, kHdSectors = 17, kHdHeads = 8, kHdCylinders = 300;
// 512 x 17 x 8 = 69,632 bytes, or 68 KiB. Partitions start and end on multiples of this.
constexpr std::size_t kCylinderBytes = std::size_t{kHdSector} * kHdSectors * kHdHeads;

// Stores the low byte first and drops bits above 15. Both bytes must already exist in b, as
// nothing is grown here.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}
// Through resize and memcpy: gcc 12 warns falsely about insert here.
void append(Bytes& b, const std::uint8_t* more, std::size_t n) {
    // The old size is where the new bytes go. more must not point into b, since resize may move
    // its storage.
    std::size_t at = b.size();
    b.resize(at + n);
    // With n zero, b[at] would lie one past the end, so the copy is skipped.
    if (n) std::memcpy(&b[at], more, n);
}
void append(Bytes& b, const Bytes& more) { append(b, more.data(), more.size()); }

// Runs one external program and reduces the result to whether it exited with 0. Input is empty, so
// a tool that asks a question cannot wait for the test. The variable keeps mtools from adding VFAT
// long-name entries for legal DOS names in mixed case.
bool tool(const std::vector<std::string>& argv) {
    Options options;
    options.argv = argv;
    options.nullInput = true;
    options.env = {{"MTOOLS_NO_VFAT", "1"}};
    return run(options).exitCode == 0;
}

// Copies the files in with mcopy, making their directories with mmd.
bool fill(const std::string& image, const std::string& workDir, const std::vector<DiskFile>& files) {
    std::set<std::string> made;
    int n = 0;
    for (const DiskFile& f : files) {
        // Visits each slash from left to right, so a parent exists before its child: "A/B/C.DAT"
        // gives "A", then "A/B". A path without a slash makes no directory.
        for (std::size_t slash = f.path.find('/'); slash != std::string::npos; slash = f.path.find('/', slash + 1)) {
            std::string dir = f.path.substr(0, slash);
            // A directory shared by several files is made once; a second mmd on the same name
            // would fail and end the whole fill.
            if (made.insert(dir).second && !tool({"mmd", "-i", image, "::" + dir})) return false;
        }
        // Host files are numbered rather than named after f.path, so equal base names in different
        // directories do not collide in workDir.
        std::string host = workDir + "/file" + std::to_string(n++);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before mcopy reads it.
        std::ofstream(host, std::ios::binary) << f.bytes;
        if (!tool({"mcopy", "-i", image, host, "::" + f.path})) return false;
    }
    return true;
}

}  // namespace

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stream buffer iterators take bytes unformatted, so whitespace values survive. A file that cannot
// be opened gives an empty vector.
Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes makeFloppy2hd(const std::string& workDir, const std::vector<DiskFile>& files) {
    const std::string image = workDir + "/floppy.img";
    // An image left by an earlier call in the same workDir would otherwise still be there when the
    // tool creates its file.
    std::remove(image.c_str());
    // Size code 3 means 128 << 3 = 1,024-byte sectors. Six root directory sectors hold 6 x 1,024 /
    // 32 = 192 entries. The raw result is 77 x 2 x 8 x 1,024 = 1,261,568 bytes, the size the
    // floppy wrappers count on.
    if (!tool({"mformat", "-C", "-i", image, "-t", "77",   "-h", "2",        "-s", "8",        "-S", "3",
               "-c",      "1",  "-r", "6",   "-m", "0xFE", "-N", "12345678", "-v", "PC98TEST", "::"}) ||
        !fill(image, workDir, files))
        return {};
    return readBytes(image);
}

Bytes makeHardDiskVolume(const std::string& workDir, const std::vector<DiskFile>& files, std::uint32_t cylinders) {
    const std::string image = workDir + "/part.img";
    // mkfs.fat -C refuses to overwrite an existing file, so a second volume in the same workDir
    // needs the old one gone.
    std::remove(image.c_str());
    // mkfs.fat takes the size in KiB: 299 cylinders x 68 = 20,332. The division is exact for any
    // cylinder count.
    const std::string kib = std::to_string(cylinders * kCylinderBytes / 1024);
    // Two sectors a cluster as NEC DOS formats a big partition; one on a
    // small one, which FAT16 needs clusters enough for.
    const std::string perCluster = cylinders >= 200 ? "2" : "1";
    // The 136 hidden sectors are 17 x 8, the one cylinder in front of a partition that starts at
    // cylinder 1. The 8/17 geometry matches the constants above.
    if (!tool({"mkfs.fat", "-C",  "-F", "16", "-S",       "1024", "-s",     perCluster, "-R",
               "1",        "-f",  "2",  "-r", "512",      "-M",   "0xF8",   "-g",       "8/17",
               "-h",       "136", "-a", "-i", "0BADF00D", "-n",   "PC98HD", image,      kib}) ||
        !fill(image, workDir, files))
        return {};
    return readBytes(image);
}

// Cylinder 0 is written first and the volumes are appended behind it. Each volume must be a whole
// number of cylinders, or the table entries would no longer match where the data lies.
Bytes makeHardDisk(const std::vector<Bytes>& volumes) {
    Bytes disk(kCylinderBytes, 0);
    std::memcpy(&disk[4], "IPL1", 4);
    disk[0x1FE] = 0x55;
    disk[0x1FF] = 0xAA;
    // DOS partitions (FAT16, bootable and active) one after another from
    // cylinder 1.
    std::uint32_t cylinder = 1;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const auto cylinders = static_cast<std::uint32_t>(volumes[i].size() / kCylinderBytes);
        // Entries of 32 bytes start at the second sector: volume 0 at 512, volume 1 at 544.
        const std::size_t at = 512 + 32 * i;
        disk[at] = 0xA0;
        disk[at + 1] = 0xA1;
        put16(disk, at + 10, cylinder);
        // The end cylinder is inclusive. Volumes of 100 and 199 cylinders get 1 to 100 and 101 to
        // 299.
        put16(disk, at + 14, cylinder + cylinders - 1);
        std::memcpy(&disk[at + 16], "MS-DOS 6.20     ", 16);
        append(disk, volumes[i]);
        cylinder += cylinders;
    }
    // Pads to the full 300 cylinders. It would also cut off anything beyond, so the volumes
    // together may take at most 299.
    disk.resize(kCylinderBytes * kHdCylinders, 0);
    return disk;
}

Bytes makeHardDisk(const Bytes& volume) { return makeHardDisk(std::vector<Bytes>{volume}); }

// Each sector is stored as a 16-byte header followed by its data, so the raw image is interleaved
// rather than copied whole. raw must hold all 154 x 8 sectors.
Bytes wrapD88(const Bytes& raw, bool shortTable) {
    // The track table starts at 0x20 with 4 bytes an entry: 0x2A0 leaves room for 160 entries,
    // 0x2B0 for 164. Entries beyond the 154 tracks stay zero.
    const std::size_t header = shortTable ? 0x2A0 : 0x2B0;
    const std::size_t trackBytes = 8 * (16 + 1024);
    Bytes d88(header, 0);
    std::memcpy(d88.data(), "TESTDISK", 8);
    d88[0x1B] = 0x20;  // 2HD
    // The total file size, with the long table 688 + 154 x 8,320 = 1,281,968. It has to agree with
    // what the loops below append.
    put32(d88, 0x1C, static_cast<std::uint32_t>(header + 154 * trackBytes));
    for (std::uint32_t t = 0; t < 154; ++t)
        put32(d88, 0x20 + 4 * t, static_cast<std::uint32_t>(header + t * trackBytes));
    // Tracks must be appended in the same order as the offsets above were computed. Track t counts
    // both sides: t = 5 is cylinder 2, head 1.
    for (std::uint32_t t = 0; t < 154; ++t) {
        for (std::uint32_t r = 1; r <= 8; ++r) {
            Bytes h(16, 0);
            h[0] = static_cast<std::uint8_t>(t >> 1);
            h[1] = static_cast<std::uint8_t>(t & 1);
            h[2] = static_cast<std::uint8_t>(r);
            h[3] = 3;
            put16(h, 4, 8);
            put16(h, 0x0E, 1024);
            append(d88, h);
            // The raw image runs by track, then sector, and r counts from 1: t = 1, r = 1 reads
            // from 8,192.
            const std::size_t at = (t * 8 + r - 1) * 1024;
            append(d88, &raw[at], 1024);
        }
    }
    return d88;
}

Bytes wrapFdi(const Bytes& raw) {
    Bytes fdi(4096, 0);
    // Eight little-endian 32-bit fields at the start of the 4,096-byte header. The data size comes
    // from raw, while the geometry is fixed, so raw has to be the 2HD floppy.
    const std::uint32_t fields[8] = {0, 0x90, 4096, static_cast<std::uint32_t>(raw.size()), 1024, 8, 2, 77};
    for (int i = 0; i < 8; ++i) put32(fdi, 4 * static_cast<std::size_t>(i), fields[i]);
    append(fdi, raw);
    return fdi;
}

Bytes wrapNfd0(const Bytes& raw) {
    // The ID table ends at 0x120 + 16 x 163 x 26 = 0x10A00; 16 more bytes complete the header.
    constexpr std::size_t kHeader = 0x10A10;
    Bytes nfd(kHeader, 0);
    std::memcpy(nfd.data(), "T98FDDIMAGE.R0", 15);
    put32(nfd, 0x110, kHeader);
    nfd[0x115] = 2;
    for (std::size_t t = 0; t < 163; ++t) {
        for (std::size_t s = 0; s < 26; ++s) {
            std::uint8_t* id = &nfd[0x120 + 16 * (t * 26 + s)];
            // The table has 26 slots for each of 163 tracks, but the disk fills 8 slots on 154.
            // The others are marked 0xFF, since all zeros would look like an ID.
            if (t >= 154 || s >= 8) {
                id[0] = 0xFF;
                continue;
            }
            const std::uint8_t fields[11] = {static_cast<std::uint8_t>(t >> 1),
                                             static_cast<std::uint8_t>(t & 1),
                                             static_cast<std::uint8_t>(s + 1),
                                             3,
                                             1,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0x90};
            std::memcpy(id, fields, sizeof fields);
        }
    }
    // The IDs were listed by track and sector in raw's own order, so the data can follow in one
    // piece.
    append(nfd, raw);
    return nfd;
}

// Works in passes: lay out the track blocks to learn the header size, fill them in, then append
// the sector data. retries must be from 0 to 255, as it is stored in one byte and also multiplies
// the filler.
Bytes wrapNfd1(const Bytes& raw, int retries) {
    constexpr std::size_t kFixed = 0x3C0;
    // Each track's block: a 16-byte record, 8 sector IDs, and on track 0
    // one special-read record.
    std::vector<std::size_t> blocks;
    std::size_t at = kFixed;
    for (std::size_t t = 0; t < 154; ++t) {
        blocks.push_back(at);
        // Track 0 takes 16 + 128 + 16 = 160 bytes, from 960 to 1,120; each later track takes 144.
        // The header ends at 23,152.
        at += 16 + 8 * 16 + (t == 0 ? 16 : 0);
    }
    const std::size_t headerSize = at;
    Bytes nfd(headerSize, 0);
    std::memcpy(nfd.data(), "T98FDDIMAGE.R1", 15);
    put32(nfd, 0x110, static_cast<std::uint32_t>(headerSize));
    nfd[0x115] = 2;
    constexpr std::uint32_t kSpecialLength = 64;
    for (std::size_t t = 0; t < 154; ++t) {
        put32(nfd, 0x120 + 4 * t, static_cast<std::uint32_t>(blocks[t]));
        std::size_t b = blocks[t];
        put16(nfd, b, 8);
        put16(nfd, b + 2, t == 0 ? 1 : 0);
        for (std::size_t s = 0; s < 8; ++s) {
            std::uint8_t* id = &nfd[b + 16 + 16 * s];
            const std::uint8_t fields[12] = {static_cast<std::uint8_t>(t >> 1),
                                             static_cast<std::uint8_t>(t & 1),
                                             static_cast<std::uint8_t>(s + 1),
                                             3,
                                             1,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             static_cast<std::uint8_t>(retries),
                                             0x90};
            std::memcpy(id, fields, sizeof fields);
        }
        if (t == 0) {
            nfd[b + 16 + 8 * 16] = 0x02;  // a read-diagnostic command
            // This length must equal the filler appended after track 0, or the data of every later
            // track would be looked for in the wrong place.
            put32(nfd, b + 16 + 8 * 16 + 10, kSpecialLength);
        }
    }
    for (std::size_t t = 0; t < 154; ++t) {
        for (std::size_t s = 0; s < 8; ++s) {
            // The good copy comes first and the garbage follows it. With retries = 2 a sector
            // takes 3,072 bytes.
            const std::size_t from = (t * 8 + s) * 1024;
            append(nfd, &raw[from], 1024);
            nfd.insert(nfd.end(), std::size_t{1024} * static_cast<std::size_t>(retries), 0xA5);
        }
        if (t == 0) nfd.insert(nfd.end(), kSpecialLength, 0x5A);
    }
    return nfd;
}

// The geometry comes from the constants, not from disk, so the disk must be one that makeHardDisk
// built: 300 x 69,632 = 20,889,600 bytes.
Bytes wrapHdi(const Bytes& disk) {
    Bytes hdi(4096, 0);
    const std::uint32_t fields[8] = {0,         0,          4096,     static_cast<std::uint32_t>(disk.size()),
                                     kHdSector, kHdSectors, kHdHeads, kHdCylinders};
    for (int i = 0; i < 8; ++i) put32(hdi, 4 * static_cast<std::size_t>(i), fields[i]);
    append(hdi, disk);
    return hdi;
}

// Here the geometry runs from cylinders down to sector size, the reverse of wrapHdi. Cylinders
// take 32 bits, the other fields 16.
Bytes wrapNhd(const Bytes& disk) {
    Bytes nhd(512, 0);
    std::memcpy(nhd.data(), "T98HDDIMAGE.R0", 15);
    put32(nhd, 0x110, 512);
    put32(nhd, 0x114, kHdCylinders);
    put16(nhd, 0x118, kHdHeads);
    put16(nhd, 0x11A, kHdSectors);
    put16(nhd, 0x11C, kHdSector);
    append(nhd, disk);
    return nhd;
}

}  // namespace testkit
