/*
 * Recognises a disk image by its contents, maps bytes of the disk to bytes of the file, and finds
 * the DOS volume inside. openDisk reads the head of the file once and shows it to each detector;
 * exactly one must claim the file, unless the caller asks for a raw hard disk. The resulting Disk
 * either lies in one piece from contiguousStart or has a file offset for each sector in sectorAt,
 * and Disk::read hides the difference. findVolume runs on an opened disk, and also serves to try
 * out geometries for raw hard disks.
 */
#include "image/disk.h"

#include "image/bytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>

namespace {

using namespace image_bytes;

// The first n bytes at offset, or fewer at the end of the file.
std::vector<std::uint8_t> readUpTo(DriveFile& file, std::int64_t fileLength, std::int64_t offset, std::size_t n) {
    if (offset < 0 || offset >= fileLength) return {};
    n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), fileLength - offset));
    std::vector<std::uint8_t> bytes(n);
    // A failed read gives the same empty result as an offset past the end, so the callers report
    // it as a header cut short.
    if (file.readAt(offset, bytes.data(), n) != 0) bytes.clear();
    return bytes;
}

// A sector as a sector table gives it.
struct SectorId {
    std::uint32_t c = 0, h = 0, r = 0, n = 0;
    bool ok = false;              // read without error, not deleted, of its full size
    std::int64_t fileOffset = 0;  // its data
};

// The DOS view of sectors keyed by their ID fields: the disk's one sector
// size is the most common N among the good sectors; the first copy of a
// repeated (C, H, R) is kept, good or not.
std::unique_ptr<Disk> mapSectors(const std::vector<SectorId>& ids, std::uint32_t heads, std::string container) {
    // Indexed by N. On a tie max_element returns the first maximum, so the smaller sector size
    // wins.
    std::array<std::size_t, 8> counts{};
    for (const SectorId& s : ids)
        if (s.ok && s.n < 8) ++counts[s.n];
    auto n = static_cast<std::uint32_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    // No good sector at all: the callers turn the null into their own message.
    if (counts[n] == 0) return nullptr;
    std::uint32_t spt = 0, cylinders = 0;
    // Only good sectors of the chosen size set the geometry, so a damaged ID cannot enlarge the
    // disk. R counts from 1, and the highest R becomes the sectors per track.
    for (const SectorId& s : ids) {
        if (!s.ok || s.n != n || s.h >= heads || s.r == 0) continue;
        spt = std::max(spt, s.r);
        cylinders = std::max(cylinders, s.c + 1);
    }
    auto disk = std::make_unique<Disk>();
    disk->container = std::move(container);
    // N = 2 gives 512-byte sectors, N = 3 gives 1,024.
    disk->geometry = {128u << n, spt, heads, cylinders};
    // -1 marks a sector without usable data; Disk::read fails when it meets one. Gaps in the
    // numbering keep the mark too.
    disk->sectorAt.assign(disk->geometry.sectors(), -1);
    // Kept apart from sectorAt because a bad first copy leaves -1 there, yet must still shut out a
    // later good copy.
    std::vector<bool> seen(disk->sectorAt.size());
    for (const SectorId& s : ids) {
        if (s.c >= cylinders || s.h >= heads || s.r == 0 || s.r > spt || s.n != n) continue;
        // With 2 heads and 8 sectors per track, C 1, H 0, R 1 gives (1 * 2 + 0) * 8 + 1 - 1 = 16.
        std::size_t lba = (std::size_t{s.c} * heads + s.h) * spt + s.r - 1;
        if (seen[lba]) continue;
        seen[lba] = true;
        if (s.ok) disk->sectorAt[lba] = s.fileOffset;
    }
    return disk;
}

using Claim = std::optional<DiskResult>;  // nullopt: not this container

// An error is still a claim: the container was recognised but cannot be used. openDisk counts it
// as a match, unlike nullopt.
DiskResult failed(std::string error) { return DiskResult{nullptr, std::move(error)}; }

// For images whose sectors lie in order without gaps. A start of 0 or more is what tells
// fileOffset and read to leave sectorAt alone, so it stays empty here.
std::unique_ptr<Disk> contiguousDisk(std::string container, bool hardDisk, DiskGeometry geometry, std::int64_t start) {
    auto disk = std::make_unique<Disk>();
    disk->container = std::move(container);
    disk->hardDisk = hardDisk;
    disk->geometry = geometry;
    disk->contiguousStart = start;
    return disk;
}

// What the detectors share. It holds references to openDisk's arguments and must not outlive that
// call.
struct Probe {
    DriveFile& file;
    std::int64_t length;
    std::vector<std::uint8_t> head;  // the first 1,024 bytes (fewer in a short file)
    const DiskChoice& choice;
    VolumeCheck fits;
};

// Compares a given number of bytes, so a signature may include its closing zero byte, as the
// 15-byte T98 ones do.
bool startsWith(const Probe& p, const char* signature, std::size_t n) {
    return p.head.size() >= n && std::memcmp(p.head.data(), signature, n) == 0;
}

// D88: disks back to back, each a header with a track table, tracks of
// sectors with 16-byte headers.
constexpr bool isD88Media(std::uint8_t media) {
    return media == 0x00 || media == 0x10 || media == 0x20 || media == 0x30 || media == 0x40;
}

// D88 tracks: the sectors of each, and the track's extent in the file.
struct D88Track {
    // Position in the header's track table; it names the track in messages after the list is
    // sorted by offset.
    std::size_t index = 0;
    std::int64_t start = 0, end = 0;
    std::vector<SectorId> sectors;
};

// Reads one track's sector headers; a header or data crossing the disk's
// end is an error for the disk.
std::string readD88Track(const Probe& p, std::int64_t diskEnd, D88Track& track) {
    // Headers and data alternate, so each header can only be found by walking over the data before
    // it. The loop starts with a count of 1 to get the first header read, which then supplies the
    // real count.
    std::int64_t at = track.start;
    std::uint32_t count = 1;  // from the first header
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint8_t h[16];
        if (at + 16 > diskEnd || p.file.readAt(at, h, 16) != 0) return "a sector header runs past the disk's end";
        if (k == 0) {
            // A big-endian 8 is stored as 00h 08h and reads here as 0800h; the low byte is zero
            // and the high byte at least 4, so it becomes 8.
            count = le16(&h[4]);
            // Some writers store the count big-endian.
            if ((count & 0xFF) == 0 && (count >> 8) >= 4) count >>= 8;
            // A track without sectors is no error; its end equals its start.
            if (count == 0) break;
            if (count > 255) return "it claims " + number(count) + " sectors";
        }
        std::uint32_t dataSize = le16(&h[0x0E]);
        if (at + 16 + dataSize > diskEnd) return "a sector's data run past the disk's end";
        SectorId s;
        s.c = h[0];
        s.h = h[1];
        s.r = h[2];
        s.n = h[3];
        // s.n is checked before the shift, which keeps the shift in range. A sector whose stored
        // size differs from 128 << N counts as bad.
        s.ok = h[7] == 0 && h[8] == 0 && s.n < 8 && dataSize == (128u << s.n);
        s.fileOffset = at + 16;
        track.sectors.push_back(s);
        // Steps by the stored size, not by N, so that a sector of odd size does not lose the
        // header after it.
        at += 16 + dataSize;
    }
    track.end = at;
    return {};
}

DiskResult openD88Disk(const Probe& p, std::int64_t start, std::uint32_t size, int diskNumber) {
    const std::string which = "D88 disk " + std::to_string(diskNumber) + ": ";
    std::vector<std::uint8_t> header = readUpTo(p.file, p.length, start, 0x2B0);
    if (header.size() < 0x2A0) return failed(which + "its header is cut short");
    // The table ends where the first track begins: 164 entries, or 160 when
    // a track starts at 0x2A0.
    std::uint32_t limit = 0x2B0;
    std::vector<D88Track> tracks;
    for (std::size_t i = 0; i < 164 && 0x20 + 4 * i < limit; ++i) {
        // Offsets count from the start of this disk, not of the file; 0 means that the track is
        // absent.
        std::uint32_t offset = le32(&header[0x20 + 4 * i]);
        if (offset == 0) continue;
        if (offset < 0x2A0) return failed(which + "track " + number(i) + " starts inside the header");
        if (offset >= size) return failed(which + "track " + number(i) + " starts past the disk's end");
        limit = std::min(limit, offset);
        D88Track t;
        t.index = i;
        t.start = start + offset;
        tracks.push_back(t);
    }
    // Tracks are read in the order of the file; one that begins inside a
    // track read before it shares bytes with that track and is dropped
    // with a note (its sectors cannot be trusted), unread, so that no byte
    // of the file is read twice.
    const std::int64_t diskEnd = start + size;
    // Being stable, the sort leaves tracks with the same offset in table order, so the
    // lowest-numbered one is read and the others are reported as repeats.
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const D88Track& a, const D88Track& b) { return a.start < b.start; });
    std::vector<std::string> notes;
    std::vector<SectorId> ids;
    // Points into tracks, which must not grow or be reordered during the loop.
    const D88Track* previous = nullptr;
    for (D88Track& t : tracks) {
        if (previous && t.start < previous->end) {
            notes.push_back(which + "track " + number(t.index) +
                            (t.start == previous->start ? " repeats" : " overlaps") + " track " +
                            number(previous->index) + " in the file; its sectors are not read");
            // previous stays at the last track that was read, since a dropped track has no known
            // end to compare with.
            continue;
        }
        std::string error = readD88Track(p, diskEnd, t);
        if (!error.empty()) return failed(which + "track " + number(t.index) + ": " + error);
        ids.insert(ids.end(), t.sectors.begin(), t.sectors.end());
        previous = &t;
    }
    // The head count is fixed at 2: mapSectors leaves out sectors whose ID gives a higher head.
    std::unique_ptr<Disk> disk = mapSectors(ids, 2, "D88");
    if (!disk) return failed(which + "no readable sector");
    disk->notes = std::move(notes);
    return {std::move(disk), {}};
}

Claim claimD88(const Probe& p) {
    if (p.head.size() < 0x2B0 || !isD88Media(p.head[0x1B])) return std::nullopt;
    // A D88 file, also one whose size field lies: a disk size that fits,
    // or a first track where D88 writers put it.
    std::uint32_t first = le32(&p.head[0x1C]), track0 = le32(&p.head[0x20]);
    // A size beyond the end of the file is still claimed if the first track starts at 2A0h or
    // 2B0h; the walk below then reports the wrong size, which says more than that no container
    // accepts the file.
    if (first < 0x2A0 || (first > p.length && track0 != 0x2A0 && track0 != 0x2B0)) return std::nullopt;
    // Every disk up to the end of the file must be one.
    std::vector<std::pair<std::int64_t, std::uint32_t>> disks;
    // From here on a fault is an error and no longer nullopt. Each size is checked to be at least
    // 2A0h before it is added, so the walk always moves forward.
    for (std::int64_t at = 0; at < p.length;) {
        std::vector<std::uint8_t> h = readUpTo(p.file, p.length, at, 0x20);
        std::string which = "D88 disk " + std::to_string(disks.size() + 1) + ": ";
        if (h.size() < 0x20) return failed(which + "its header is cut short");
        std::uint32_t size = le32(&h[0x1C]);
        if (!isD88Media(h[0x1B])) return failed(which + "unknown media byte " + number(h[0x1B]));
        if (size < 0x2A0) return failed(which + "its size (" + number(size) + " bytes) is smaller than a header");
        if (size > p.length - at)
            return failed(which + "its size (" + number(size) + " bytes) runs past the end of the file");
        if (disks.size() == 64) return failed("more than 64 disks in one D88 file");
        disks.emplace_back(at, size);
        at += size;
    }
    // Disks count from 1; a choice of 0 or less takes the first.
    std::size_t index = p.choice.index > 0 ? static_cast<std::size_t>(p.choice.index) : 1;
    if (index > disks.size())
        return failed("the file holds " + number(disks.size()) + " disk" + (disks.size() == 1 ? "" : "s") + ", not " +
                      number(index));
    DiskResult result = openD88Disk(p, disks[index - 1].first, disks[index - 1].second, static_cast<int>(index));
    // Set even when opening the disk failed, so the caller still learns how many disks the file
    // holds.
    result.disks = static_cast<int>(disks.size());
    return result;
}

// FDI and HDI share a 32-byte header of eight dwords.
Claim claimFdiOrHdi(const Probe& p) {
    if (p.head.size() < 32 || le32(&p.head[0]) != 0) return std::nullopt;
    const std::uint8_t* h = p.head.data();
    std::uint32_t type = le32(h + 4), headerSize = le32(h + 8), dataSize = le32(h + 12);
    DiskGeometry g{le32(h + 16), le32(h + 20), le32(h + 24), le32(h + 28)};
    // There is no signature to go by, so the header has to prove itself: sectors times sector size
    // must equal the data size it states. Anything else is left to the other detectors.
    if (headerSize < 32 || g.sectorSize == 0 || g.sectorsPerTrack == 0 || g.heads == 0 || g.cylinders == 0 ||
        g.sectors() * g.sectorSize != dataSize || dataSize == 0)
        return std::nullopt;
    // Only bits 4 to 7 of the type are compared. They do not settle the matter alone: a floppy
    // must also have 2 heads and at most 127 cylinders.
    const std::uint32_t kind = type & 0xF0;
    const bool fdiType = kind == 0x90 || kind == 0x30 || kind == 0xB0 || kind == 0x10 || kind == 0x70 || kind == 0xF0 ||
                         kind == 0x50 || kind == 0xD0;
    // A power of two shares no bit with the number below it: 512 & 511 is 0, while 768 & 767 is
    // 512.
    const bool powerOfTwo = (g.sectorSize & (g.sectorSize - 1)) == 0;
    // The length must match exactly for FDI, whereas the HDI test further down allows extra bytes
    // at the end.
    if (fdiType && g.heads == 2 && g.cylinders <= 127 && std::int64_t{headerSize} + dataSize == p.length) {
        if (!powerOfTwo || g.sectorSize < 128 || g.sectorSize > 16384 || g.sectorsPerTrack > 255)
            return failed("FDI: its header gives an impossible geometry");
        return DiskResult{contiguousDisk("FDI", false, g, headerSize), {}};
    }
    // A header shaped like a floppy's but with the wrong file length stops here with an error; it
    // must not go on to be opened as a hard disk.
    if (fdiType && g.heads == 2 && g.cylinders <= 127)
        return failed("FDI: its header claims " + number(dataSize) + " bytes of sectors; the file holds " +
                      number(static_cast<std::uint64_t>(std::max<std::int64_t>(p.length - headerSize, 0))));
    if (g.sectorSize != 256 && g.sectorSize != 512 && g.sectorSize != 1024)
        return failed("HDI: its header gives a sector size of " + number(g.sectorSize) + " bytes");
    if (g.sectorsPerTrack > 255 || g.heads > 255 || g.cylinders > 65535)
        return failed("HDI: its header gives an impossible geometry");
    if (std::int64_t{headerSize} + dataSize > p.length)
        return failed("HDI: its header claims " + number(dataSize) + " bytes of sectors; the file holds fewer");
    return DiskResult{contiguousDisk("HDI", true, g, headerSize), {}};
}

Claim claimNhd(const Probe& p) {
    if (!startsWith(p, "T98HDDIMAGE.R0\0", 15)) return std::nullopt;
    if (p.head.size() < 0x120) return failed("NHD: its header is cut short");
    const std::uint8_t* h = p.head.data();
    std::uint32_t headerSize = le32(h + 0x110);
    // The file stores these in the opposite order, cylinders first at 114h and sector size last at
    // 11Ch, so the offsets run backwards.
    DiskGeometry g{le16(h + 0x11C), le16(h + 0x11A), le16(h + 0x118), le32(h + 0x114)};
    if (g.sectorSize != 256 && g.sectorSize != 512 && g.sectorSize != 1024)
        return failed("NHD: its header gives a sector size of " + number(g.sectorSize) + " bytes");
    // The zero product catches a zero in any of the sector, head or cylinder counts.
    if (headerSize < 0x120 || g.sectors() == 0 || g.sectorsPerTrack > 255 || g.heads > 255)
        return failed("NHD: its header gives an impossible geometry");
    if (std::int64_t{headerSize} + static_cast<std::int64_t>(g.sectors() * g.sectorSize) > p.length)
        return failed("NHD: its header claims more sectors than the file holds");
    return DiskResult{contiguousDisk("NHD", true, g, headerSize), {}};
}

// NFD r0: a fixed table of 163 tracks x 26 sector IDs; the data follow in
// table order.
Claim claimNfd0(const Probe& p) {
    if (!startsWith(p, "T98FDDIMAGE.R0\0", 15)) return std::nullopt;
    // The table ends at 120h + 163 * 26 * 16 = 10A00h, 16 bytes before the end of the fixed part,
    // so every slot read below lies inside h.
    constexpr std::size_t kTable = 0x120, kFixed = 0x10A10;
    std::vector<std::uint8_t> h = readUpTo(p.file, p.length, 0, kFixed);
    if (h.size() < kFixed) return failed("NFD r0: its header is cut short");
    std::uint32_t headerSize = le32(&h[0x110]);
    std::uint32_t heads = h[0x115];
    if (headerSize < kFixed || headerSize > p.length)
        return failed("NFD r0: its header size (" + number(headerSize) + ") is impossible");
    if (heads != 1 && heads != 2) return failed("NFD r0: " + number(heads) + " heads");
    std::vector<SectorId> ids;
    std::int64_t at = headerSize;
    for (std::size_t slot = 0; slot < 163 * 26; ++slot) {
        const std::uint8_t* id = &h[kTable + 16 * slot];
        // An unused slot has no data in the file, so the data position stays where it is.
        if (id[0] == 0xFF) continue;
        // This has to stop the whole image: the positions of all later sectors depend on this
        // one's size.
        if (id[3] > 7) return failed("NFD r0: a sector of size code " + number(id[3]));
        // A sector with a nonzero status byte is kept as bad rather than skipped, since its data
        // still take up room and its ID may shut out a later copy.
        SectorId s{id[0], id[1], id[2], id[3], id[5] == 0 && id[6] == 0 && id[8] == 0 && id[9] == 0, at};
        at += 128 << s.n;
        if (at > p.length) return failed("NFD r0: its sectors run past the end of the file");
        ids.push_back(s);
    }
    std::unique_ptr<Disk> disk = mapSectors(ids, heads, "NFD r0");
    if (!disk) return failed("NFD r0: no readable sector");
    return DiskResult{std::move(disk), {}};
}

// NFD r1: a track-info block for each track, the data of the tracks in the
// order of their blocks; each sector has retry + 1 copies (the first is
// the normal read), special reads come after a track's sectors.
Claim claimNfd1(const Probe& p) {
    if (!startsWith(p, "T98FDDIMAGE.R1\0", 15)) return std::nullopt;
    constexpr std::uint32_t kFixed = 0x3C0;
    std::vector<std::uint8_t> h = readUpTo(p.file, p.length, 0, kFixed);
    if (h.size() < kFixed) return failed("NFD r1: its header is cut short");
    std::uint32_t headerSize = le32(&h[0x110]);
    std::uint32_t heads = h[0x115];
    if (le32(&h[0x3B0]) != 0) return failed("NFD r1: it has additional information, which is not read");
    if (heads != 1 && heads != 2) return failed("NFD r1: " + number(heads) + " heads");
    if (headerSize < kFixed || headerSize > p.length)
        return failed("NFD r1: its header size (" + number(headerSize) + ") is impossible");
    std::vector<SectorId> ids;
    std::int64_t data = headerSize;
    std::uint32_t blockEnd = kFixed;  // blocks in track order, none overlapping
    for (std::size_t t = 0; t < 164; ++t) {
        std::uint32_t block = le32(&h[0x120 + 4 * t]);
        if (block == 0) continue;
        const std::string which = "NFD r1: track " + number(t) + ": ";
        // blockEnd starts at the end of the fixed header and then follows each block, so blocks
        // must come in rising order. That order also lets one running position find the data.
        if (block < blockEnd || block + 16 > headerSize)
            return failed(which + "its information lies outside the header or overlaps another track's");
        std::uint8_t record[16];
        if (p.file.readAt(block, record, 16) != 0) return failed(which + "cannot be read");
        // A block is a 16-byte record with two counts, then 16 bytes for each sector and for each
        // special read.
        std::uint32_t count = le16(record), specials = le16(record + 2);
        std::uint64_t end = block + 16 + 16ull * (count + specials);
        if (end > headerSize) return failed(which + "its information runs past the header");
        std::vector<std::uint8_t> body(16ull * (count + specials));
        if (!body.empty() && p.file.readAt(block + 16, body.data(), body.size()) != 0)
            return failed(which + "cannot be read");
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint8_t* id = &body[16 * k];
            if (id[3] > 7) return failed(which + "a sector of size code " + number(id[3]));
            SectorId s{id[0], id[1], id[2], id[3], id[5] == 0 && id[6] == 0 && id[8] == 0 && id[9] == 0, data};
            // The sector was recorded with the position before this step, so it points at its
            // first copy. A retry count of 2 with N = 2 moves on by 3 << 9 = 1,536 bytes.
            data += static_cast<std::int64_t>(id[10] + 1) << (7 + s.n);
            ids.push_back(s);
        }
        // Special reads never become sectors of the disk. They are walked only because their
        // bytes, (sp[9] + 1) copies of the given length, lie before the next track's data.
        for (std::uint32_t k = 0; k < specials; ++k) {
            const std::uint8_t* sp = &body[16 * (count + k)];
            std::uint32_t length = le32(sp + 10);
            if (length == 0 || length > 0x8000) return failed(which + "a special read of " + number(length) + " bytes");
            data += static_cast<std::int64_t>(sp[9] + 1) * length;
        }
        if (data > p.length) return failed(which + "its data run past the end of the file");
        // end was checked against the 32-bit headerSize, so the cast loses nothing.
        blockEnd = static_cast<std::uint32_t>(end);
    }
    std::unique_ptr<Disk> disk = mapSectors(ids, heads, "NFD r1");
    if (!disk) return failed("NFD r1: no readable sector");
    return DiskResult{std::move(disk), {}};
}

// Raw floppies: the size alone gives the geometry, and only a FAT volume
// at its start (a usable boot sector, or a FAT whose media byte fits the
// geometry) tells the image from any other file of that size.
struct RawFloppy {
    std::int64_t bytes;
    DiskGeometry geometry;
};
// Each size is the product of its geometry, as 1024 * 8 * 2 * 77 = 1,261,568. All sizes differ, so
// at most one entry can match a file.
constexpr RawFloppy kRawFloppies[] = {
    {1261568, {1024, 8, 2, 77}}, {1228800, {512, 15, 2, 80}}, {1474560, {512, 18, 2, 80}}, {737280, {512, 9, 2, 80}},
    {655360, {512, 8, 2, 80}},   {1419264, {1024, 9, 2, 77}}, {1025024, {256, 26, 2, 77}},
};

Claim claimRawFloppy(const Probe& p) {
    for (const RawFloppy& raw : kRawFloppies) {
        if (raw.bytes != p.length) continue;
        std::unique_ptr<Disk> disk = contiguousDisk("raw floppy", false, raw.geometry, 0);
        // Without a FAT volume the file is simply not claimed; a matching size alone is no ground
        // for an error.
        if (!p.fits(*disk, p.file, 0, disk->byteLength())) return std::nullopt;
        return DiskResult{std::move(disk), {}};
    }
    return std::nullopt;
}

// Containers not read: named, so that the message says what the file is.
Claim claimRefused(const Probe& p) {
    // Gives an error and not nullopt, so openDisk stops with this text instead of saying that no
    // container accepts the file.
    auto refused = [](const char* what) {
        return DiskResult{nullptr, std::string(what) +
                                       " images are not read (no layout of them is known well "
                                       "enough here); convert it to HDI, NHD, D88 or FDI"};
    };
    if (startsWith(p, "VHD1.0", 6)) return refused("Virtual98 hard-disk");
    if (startsWith(p, "HDIM", 4)) return refused("SLH hard-disk");
    // Known only by its shape: a cylinder count, zeros from byte 4 to 255, and a length that fits
    // 8 heads, 33 sectors and 256 bytes. For 615 cylinders that is 256 + 41,564,160 bytes.
    if (p.head.size() >= 256 && p.length > 256) {
        std::uint32_t cylinders = le16(p.head.data());
        bool zeros = std::all_of(p.head.begin() + 4, p.head.begin() + 256, [](std::uint8_t b) { return b == 0; });
        if (cylinders > 0 && zeros && p.length == 256 + std::int64_t{cylinders} * 8 * 33 * 256)
            return refused("THD (T98) hard-disk");
    }
    if (p.length == 1261568 + 256) return refused("DIP floppy");
    return std::nullopt;
}

// A hard disk dumped without a header: the geometry is guessed from the
// partition table.
DiskResult openRawHardDisk(const Probe& p) {
    // Sector size, sectors per track and heads; the cylinders are worked out from the file's
    // length.
    constexpr DiskGeometry kCandidates[] = {
        {512, 17, 8, 0}, {512, 25, 8, 0}, {256, 33, 4, 0}, {256, 33, 6, 0}, {256, 33, 8, 0}};
    std::unique_ptr<Disk> chosen;
    std::uint64_t chosenStart = 0;
    for (DiskGeometry g : kCandidates) {
        // A partial last cylinder is dropped: 41,564,160 bytes make 615 cylinders at 256 x 33 x 8
        // but 596 at 512 x 17 x 8. The cap fits the 16-bit cylinder numbers of the partition
        // table.
        g.cylinders = static_cast<std::uint32_t>(
            std::min<std::int64_t>(p.length / (std::int64_t{g.sectorSize} * g.sectorsPerTrack * g.heads), 65535));
        if (g.cylinders == 0) continue;
        std::unique_ptr<Disk> disk = contiguousDisk("raw hard disk", true, g, 0);
        VolumePlace place = findVolume(*disk, p.file, p.choice, p.fits);
        if (!place.error.empty()) continue;
        // Geometries that put the volume at the same byte do not conflict; the first in the list
        // is kept. Different starts would mean reading different data, so no choice is made.
        if (chosen && chosenStart != place.start)
            return failed("raw hard disk: more than one geometry fits its partition table; use HDI or NHD");
        if (!chosen) {
            chosen = std::move(disk);
            chosenStart = place.start;
        }
    }
    if (!chosen) return failed("raw hard disk: no geometry fits a partition table with a DOS partition");
    return {std::move(chosen), {}};
}

}  // namespace

// Gives -1 for an offset past the end of the disk and for a sector that has no usable data.
std::int64_t Disk::fileOffset(std::uint64_t offset) const {
    if (offset >= byteLength()) return -1;
    if (contiguousStart >= 0) return contiguousStart + static_cast<std::int64_t>(offset);
    // With 512-byte sectors, offset 1,300 is byte 276 of sector 2.
    std::int64_t sector = sectorAt[offset / geometry.sectorSize];
    return sector < 0 ? -1 : sector + static_cast<std::int64_t>(offset % geometry.sectorSize);
}

int Disk::read(DriveFile& file, std::uint64_t offset, void* buffer, std::size_t n) const {
    // Subtracting instead of adding keeps a huge n from wrapping around. An empty read right at
    // the end of the disk passes.
    if (offset > byteLength() || n > byteLength() - offset) return -1;
    if (contiguousStart >= 0) return file.readAt(contiguousStart + static_cast<std::int64_t>(offset), buffer, n);
    auto* out = static_cast<std::uint8_t*>(buffer);
    // A failure partway returns -1 with the earlier runs already in the buffer, so the caller must
    // not use its contents then.
    while (n > 0) {
        std::int64_t at = fileOffset(offset);
        if (at < 0) return -1;
        // Runs of sectors that lie one after another in the file read at once.
        std::size_t run = geometry.sectorSize - static_cast<std::size_t>(offset % geometry.sectorSize);
        while (run < n && fileOffset(offset + run) == at + static_cast<std::int64_t>(run)) run += geometry.sectorSize;
        // run grows by whole sectors and may have passed the end of the request. In a D88 file the
        // 16-byte headers between sectors end each run after one sector.
        run = std::min(run, n);
        if (file.readAt(at, out, run) != 0) return -1;
        out += run;
        offset += run;
        n -= run;
    }
    return 0;
}

DiskResult openDisk(DriveFile& file, const DiskChoice& choice, VolumeCheck fits) {
    Probe p{file, file.length(), {}, choice, fits};
    // 1,024 bytes cover the fixed D88 header and each signature and header field that the
    // detectors take from head; the NFD detectors read their longer headers themselves.
    p.head = readUpTo(file, p.length, 0, 1024);
    // Such a dump has no header to recognise, so it is opened this way only on request, and the
    // detectors are not asked.
    if (choice.rawHardDisk) return openRawHardDisk(p);
    struct Detector {
        const char* name;
        Claim (*claim)(const Probe&);
    };
    // All detectors run on every file, so their order decides only which name comes first in the
    // message about two kinds.
    constexpr Detector kDetectors[] = {
        {"NFD r0", claimNfd0},          {"NFD r1", claimNfd1}, {"NHD", claimNhd},
        {"FDI/HDI", claimFdiOrHdi},     {"D88", claimD88},     {"refused", claimRefused},
        {"raw floppy", claimRawFloppy},
    };
    std::optional<DiskResult> found;
    std::string names;
    for (const Detector& d : kDetectors) {
        Claim claim = d.claim(p);
        if (!claim) continue;
        if (found) return failed("it looks like more than one kind of disk image (" + names + ", " + d.name + ")");
        names = d.name;
        found = std::move(claim);
    }
    if (!found) return failed("no disk-image container accepts it (D88, FDI, NFD, HDI, NHD or a raw floppy)");
    // For hard disks the index chooses a partition and is left to findVolume; only D88 files can
    // hold several floppies.
    if (found->disk && !found->disk->hardDisk && choice.index > 1 && found->disk->container != "D88")
        return failed("a " + found->disk->container + " image holds one disk, not " + number(choice.index));
    return std::move(*found);
}

namespace {

// One entry of the PC-9801 partition table (16 entries of 32 bytes in
// physical sector 1).
struct Partition {
    std::uint32_t system = 0;          // sid & 7Fh
    std::uint64_t start = 0, end = 0;  // bytes of the disk
};

// The table's entries, or an error when any entry is impossible (one bad
// entry makes the whole table suspect).
std::string readPartitionTable(const Disk& disk, DriveFile& file, std::uint64_t at, std::vector<Partition>& out) {
    std::uint8_t table[512];
    // 16 entries of 32 bytes fill the 512 bytes, which span two sectors on a 256-byte disk.
    if (disk.read(file, at, table, sizeof table) != 0) return "its partition table cannot be read";
    const DiskGeometry& g = disk.geometry;
    const std::uint64_t cylinderBytes = std::uint64_t{g.heads} * g.sectorsPerTrack * g.sectorSize;
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t* e = &table[32 * i];
        // An empty slot does not end the table; later entries are still read.
        if (e[0] == 0 && e[1] == 0) continue;
        std::uint32_t sector = e[8], head = e[9], cylinder = le16(e + 10), endCylinder = le16(e + 14);
        // Sector, head and cylinder count from 0 here, unlike R in a sector ID, so a value equal
        // to the geometry's count is already too large.
        if (le16(e + 2) != 0 || sector >= g.sectorsPerTrack || head >= g.heads || cylinder > endCylinder ||
            endCylinder >= g.cylinders)
            return "partition entry " + number(i + 1) + " does not fit the disk";
        Partition part;
        part.system = e[1] & 0x7F;
        // At 256 x 33 x 8, cylinder 1, head 0, sector 0 starts at byte 8 * 33 * 256 = 67,584.
        part.start = ((std::uint64_t{cylinder} * g.heads + head) * g.sectorsPerTrack + sector) * g.sectorSize;
        // The end cylinder belongs to the partition, hence the + 1; end itself is the first byte
        // after it.
        part.end = std::min<std::uint64_t>((endCylinder + 1ull) * cylinderBytes, disk.byteLength());
        // Ranges that merely touch pass, since end is exclusive. out must be empty on entry, or
        // older entries would be compared as well.
        for (const Partition& other : out)
            if (part.start < other.end && other.start < part.end)
                return "partition entries " + number(i + 1) + " and another overlap";
        out.push_back(part);
    }
    return {};
}

// Expects the value with bit 7 already cleared, as readPartitionTable stores it: A1h arrives as
// 21h.
bool isFatPartition(std::uint32_t system) { return system == 0x01 || system == 0x11 || system == 0x21; }

}  // namespace

VolumePlace findVolume(const Disk& disk, DriveFile& file, const DiskChoice& choice, VolumeCheck fits) {
    VolumePlace place;
    // A floppy is one volume from its first byte; fits is not asked here.
    if (!disk.hardDisk) {
        place.length = disk.byteLength();
        return place;
    }
    // The table is in physical sector 1; on 256-byte disks it may also be
    // found at byte 512.
    std::vector<std::uint64_t> tablePlaces{disk.geometry.sectorSize};
    if (disk.geometry.sectorSize == 256) tablePlaces.push_back(512);
    std::string tableError = "no partition table";
    for (std::uint64_t at : tablePlaces) {
        std::vector<Partition> parts;
        std::string error = readPartitionTable(disk, file, at, parts);
        if (!error.empty()) {
            // A bad table is not final: the next place and then the whole disk are still tried,
            // and this text is used only if they fail too.
            tableError = error;
            continue;
        }
        int dosIndex = 0;
        bool fat32 = false;
        for (const Partition& part : parts) {
            if (part.system == 0x61) fat32 = true;
            if (!isFatPartition(part.system)) continue;
            ++dosIndex;
            // The choice counts FAT partitions only, from 1, and 0 means the first. Partitions of
            // other systems do not shift the numbers.
            if (dosIndex != std::max(choice.index, 1)) continue;
            if (!fits(disk, file, part.start, part.end - part.start)) {
                place.error = "DOS partition " + number(dosIndex) + " holds no FAT volume that can be read";
                return place;
            }
            place.start = part.start;
            place.length = part.end - part.start;
            return place;
        }
        // The table is sound but has fewer DOS partitions than asked for. This is final, so that a
        // wrong number never falls through to treating the whole disk as a volume.
        if (dosIndex > 0) {
            place.error = "the disk has " + number(dosIndex) + " DOS partition" + (dosIndex == 1 ? "" : "s") +
                          ", not " + number(choice.index);
            return place;
        }
        tableError = fat32 ? "its only DOS partitions are FAT32, which is not read" : "it has no DOS partition";
    }
    // A disk formatted whole, without a table.
    if (choice.index <= 1 && fits(disk, file, 0, disk.byteLength())) {
        // Reached only for a choice of 0 or 1, since a disk without a table holds a single volume;
        // start keeps its initial value.
        place.length = disk.byteLength();
        return place;
    }
    // The reason from the last table place tried.
    place.error = tableError;
    return place;
}
