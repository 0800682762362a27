/*
 * Builds a changed copy of a disk image with one file put on its FAT volume. The image is opened
 * as file, disk and volume, the path is split and its last part turned into an 11-byte entry name,
 * and clusters and a directory slot are chosen. Data, FAT copies and directory entry are then
 * collected as pending writes, tested against the container's sector map and only after that
 * applied to a copy. The copy is opened again and its files compared with those of the original,
 * so a refusal at any step hands out no image. The caller's image is never written.
 */
#include "image/image_put.h"

#include "host/sjis.h"
#include "image/bytes.h"
#include "image/fat.h"
#include "image/memory_file.h"

#include <algorithm>
#include <map>
#include <optional>

namespace {

using namespace image_bytes;

// A sound volume of an image in memory.
struct OpenVolume {
    // Held by pointer so that file and disk keep their addresses when the struct is returned by
    // value. Members are destroyed in reverse order, so the volume goes before the disk and the
    // disk before the file.
    std::unique_ptr<MemoryFile> file;
    std::unique_ptr<Disk> disk;
    std::unique_ptr<FatVolume> volume;
    std::string error;
};

// Opens in three steps, each resting on the one before: container, place of the volume, FAT
// structures. On failure error is set and volume may be null, so a caller tests error before it
// touches volume. The image must outlive the result, because MemoryFile keeps a reference to it
// and no copy.
OpenVolume openVolume(const std::vector<std::uint8_t>& image, const DiskChoice& choice) {
    OpenVolume v;
    v.file = std::make_unique<MemoryFile>(image);
    DiskResult disk = openDisk(*v.file, choice, fatVolumeFits);
    if (!disk.disk) {
        v.error = disk.error;
        return v;
    }
    v.disk = std::move(disk.disk);
    VolumePlace place = findVolume(*v.disk, *v.file, choice, fatVolumeFits);
    if (!place.error.empty()) {
        v.error = v.disk->container + ": " + place.error;
        return v;
    }
    VolumeResult volume = openFatVolume(*v.disk, *v.file, place.start, place.length);
    if (!volume.volume) {
        v.error = v.disk->container + ": " + volume.error;
        return v;
    }
    v.volume = std::move(volume.volume);
    // One node with a problem refuses the whole volume, even if it lies far from the file to be
    // put: a damaged chain could share clusters with those about to be written.
    for (std::size_t i = 1; i < v.volume->nodes.size(); ++i) {
        const FatNode& n = v.volume->nodes[i];
        if (!n.problem.empty()) {
            v.error = "the disk is damaged (" + v.volume->pathOf(static_cast<int>(i)) + ": " + n.problem +
                      "); only a sound disk is changed";
            return v;
        }
    }
    return v;
}

// The name's 11 bytes of a directory entry, or an error: 1 to 8 bytes of
// base name and up to 3 of extension, no double-byte character cut, none
// of the bytes DOS refuses in a name.
std::string entryName(std::string_view name, std::string& error) {
    // Upper case comes first, so the checks and the returned bytes see the same text. "cg.txt"
    // gives "CG", six blanks, "TXT".
    std::string upper = upperCaseDosText(name);
    std::size_t dot = std::string::npos;
    // Steps by whole characters, because the second byte of a double-byte character can equal an
    // ASCII sign: 0x95 0x5C is one character, and its 0x5C is no backslash. An error does not stop
    // the loop, so the last one found is reported.
    for (std::size_t i = 0; i < upper.size(); i += sjisCharLength(upper, i)) {
        auto byte = static_cast<unsigned char>(upper[i]);
        const bool single = sjisCharLength(upper, i) == 1;
        if (single && upper[i] == '.') {
            if (dot != std::string::npos) error = "a name has one dot at most";
            dot = i;
        } else if (byte <= 0x20 || byte == 0x7F ||
                   (single && std::string_view("\"*+,/:;<=>?[\\]|").find(upper[i]) != std::string_view::npos)) {
            error = "a name holds no blank, control byte or any of \"*+,/:;<=>?[\\]|";
        } else if (single && isSjisLeadByte(byte)) {
            error = "a name ends inside a double-byte character";
        }
    }
    // Without a dot, substr(0, npos) takes the whole name as base and the extension stays empty. A
    // name such as ".TXT" has an empty base and is refused below.
    std::string base = upper.substr(0, dot), extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3)
        error = "a name is 1 to 8 characters, a dot and up to 3 (a Japanese character counts as two)";
    if (!error.empty()) return {};
    std::string entry = base + std::string(8 - base.size(), ' ') + extension + std::string(3 - extension.size(), ' ');
    // 0xE5 in the first byte marks a deleted entry, so FAT stores a name that really begins with
    // 0xE5 as 0x05. putFileOnImage turns it back for comparing names.
    if (static_cast<unsigned char>(entry[0]) == 0xE5) entry[0] = '\x05';
    return entry;
}

// The path on the disk taken apart at its single-byte separators.
std::vector<std::string> splitOnDisk(std::string_view path) {
    // Starts with one empty part, and a separator opens a new part only if the current one has
    // text. Leading and doubled separators thus vanish: "\CG\\A.ASK" gives "CG" and "A.ASK". A
    // path of separators alone gives an empty list.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < path.size(); i += sjisCharLength(path, i)) {
        if (sjisCharLength(path, i) == 1 && (path[i] == '\\' || path[i] == '/')) {
            if (!parts.back().empty()) parts.emplace_back();
        } else {
            parts.back().append(path.substr(i, sjisCharLength(path, i)));
        }
    }
    if (parts.back().empty()) parts.pop_back();
    return parts;
}

// What the put writes, in bytes of the volume, checked against the
// container before any of it is applied.
class Writes {
public:
    void add(std::uint64_t offset, std::vector<std::uint8_t> bytes) { writes_[offset] = std::move(bytes); }
    // Walks the sectors each write touches, the last one included, and asks the container for
    // each; a negative file offset means it has none. With 512-byte sectors and start 0, 1024
    // bytes at 1024 touch sectors 2 and 3, as (2048 - 1) / 512 is 3. The - 1 needs writes of at
    // least one byte.
    bool fit(const Disk& disk, std::uint64_t start) const {
        const std::uint64_t sector = disk.geometry.sectorSize;
        for (const auto& [offset, bytes] : writes_)
            for (std::uint64_t s = (start + offset) / sector; s <= (start + offset + bytes.size() - 1) / sector; ++s)
                if (disk.fileOffset(s * sector) < 0) return false;
        return true;
    }
    // Maps each byte on its own, since neighbouring bytes of the volume need not be neighbours in
    // the container. Call it only after fit has returned true: a negative offset is not tested
    // here.
    void apply(const Disk& disk, std::uint64_t start, std::vector<std::uint8_t>& image) const {
        for (const auto& [offset, bytes] : writes_)
            for (std::size_t b = 0; b < bytes.size(); ++b)
                image[static_cast<std::size_t>(disk.fileOffset(start + offset + b))] = bytes[b];
    }

private:
    std::map<std::uint64_t, std::vector<std::uint8_t>> writes_;
};

// Sets one FAT entry in the copy in memory. In FAT12 two entries share three bytes: entry 2 is the
// low 12 bits of the word at byte 3, entry 3 the high 12 bits of the word at byte 4. The mask
// keeps the four bits that belong to the neighbour.
void setEntry(std::vector<std::uint8_t>& fat, bool fat16, std::uint32_t n, std::uint32_t value) {
    if (fat16) {
        put16(&fat[2 * std::size_t{n}], value);
        return;
    }
    std::size_t at = std::size_t{n} * 3 / 2;
    std::uint32_t word = le16(&fat[at]);
    word = n & 1 ? (word & 0x000F) | (value << 4) : (word & 0xF000) | (value & 0xFFF);
    put16(&fat[at], word);
}

// The bytes of every readable file, by path (the check that nothing else
// changed).
std::map<std::string, std::vector<std::uint8_t>> everyFile(const FatVolume& v) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (std::size_t i = 1; i < v.nodes.size(); ++i) {
        const FatNode& n = v.nodes[i];
        // Directories are left out, since the put itself changes the entries of one of them.
        if (n.directory) continue;
        std::vector<std::uint8_t> bytes(n.size);
        if (v.readFile(n, 0, bytes.data(), bytes.size()) != 0) bytes = {0xFF};  // an unreadable file differs
        files[v.pathOf(static_cast<int>(i))] = std::move(bytes);
    }
    return files;
}

// Packs local time as FAT does, date in the high half and time in the low half, with seconds
// halved. 13:45:30 becomes 13 << 11 | 45 << 5 | 15 = 0x6DAF. FAT dates count from 1980, so an
// earlier clock is stamped as 1 January 1980, midnight.
std::uint32_t dosDateTime(std::time_t now) {
    std::tm t{};
    localtime_r(&now, &t);
    if (t.tm_year < 80) t = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
    std::uint32_t time = static_cast<std::uint32_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
    std::uint32_t date = static_cast<std::uint32_t>((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
    return date << 16 | time;
}

ImagePut refuse(std::string error) {
    ImagePut put;
    put.error = std::move(error);
    return put;
}

}  // namespace

ImagePut putFileOnImage(const std::vector<std::uint8_t>& image, const DiskChoice& choice, std::string_view pathOnDisk,
                        const std::vector<std::uint8_t>& data, std::time_t now) {
    OpenVolume v = openVolume(image, choice);
    if (!v.error.empty()) return refuse(v.error);
    const FatVolume& vol = *v.volume;
    const FatLayout& l = vol.layout;
    std::vector<std::string> parts = splitOnDisk(pathOnDisk);
    if (parts.empty()) return refuse("no name on the disk given");
    std::string nameError;
    const std::string name83 = entryName(parts.back(), nameError);
    if (!nameError.empty()) return refuse(parts.back() + ": " + nameError);
    parts.pop_back();
    // With the file name popped, the parts left name the directory. It must exist already:
    // directories are not created here.
    const int dir = vol.find(parts);
    if (dir < 0 || !vol.nodes[static_cast<std::size_t>(dir)].directory) {
        std::string joined;
        for (const std::string& p : parts) joined += (joined.empty() ? "" : "\\") + p;
        return refuse("the disk has no directory " + joined);
    }
    const FatNode& directory = vol.nodes[static_cast<std::size_t>(dir)];

    // The entry replaced, if any.
    const FatNode* old = nullptr;
    // Rebuilds the readable name from the padded 11 bytes, so that it can be compared with the
    // volume's keys: blanks are cut, 0x05 becomes 0xE5 again, and the dot appears only with an
    // extension.
    std::string shownName = name83.substr(0, 8);
    shownName.erase(shownName.find_last_not_of(' ') + 1);
    if (shownName[0] == '\x05') shownName[0] = '\xE5';
    std::string ext = name83.substr(8);
    ext.erase(ext.find_last_not_of(' ') + 1);
    if (!ext.empty()) shownName += "." + ext;
    for (int c : directory.children) {
        const FatNode& n = vol.nodes[static_cast<std::size_t>(c)];
        if (n.key != shownName) continue;
        if (n.directory) return refuse(shownName + " is a directory on the disk");
        old = &n;
    }
    if (data.size() > 0xFFFFFFFFu) return refuse("a file on a FAT disk holds less than 4 GiB");

    // Clusters: the free ones and the replaced file's own.
    const std::uint32_t cluster = l.clusterBytes();
    // Cluster numbers start at 2 and run to clusters + 1, hence two elements more than there are
    // clusters.
    std::vector<bool> ownedByOld(std::size_t{l.clusters} + 2);
    if (old)
        for (std::uint32_t c : old->chain) ownedByOld[c] = true;
    std::vector<std::uint32_t> free;
    for (std::uint32_t c = 2; c <= l.clusters + 1; ++c)
        if (vol.entry(c) == 0 || ownedByOld[c]) free.push_back(c);
    // Rounds up to whole clusters: with 1024-byte clusters, 1025 bytes need 2 and an empty file
    // needs 0, which leaves the chain empty.
    const std::size_t need = (data.size() + cluster - 1) / cluster;

    // A free directory entry, or room to grow the directory by a cluster.
    const bool root = dir == 0;
    std::vector<std::uint64_t> slots;  // the directory's entries, bytes of the volume
    if (root) {
        for (std::uint32_t i = 0; i < l.rootEntries; ++i)
            slots.push_back(std::uint64_t{l.rootStart} * l.bytesPerSector + 32ull * i);
    } else {
        for (std::uint32_t c : directory.chain)
            for (std::uint32_t i = 0; i < cluster / 32; ++i) slots.push_back(vol.clusterOffset(c) + 32ull * i);
    }
    std::optional<std::uint64_t> slot;
    bool endOfList = false;
    std::size_t slotIndex = 0;
    if (old) {
        slot = old->entryOffset;
    } else {
        // Takes the first entry that is deleted (0xE5) or never used (0x00). A 0x00 also ends the
        // directory's list, which is remembered because using that slot moves the end.
        for (std::size_t i = 0; i < slots.size() && !slot; ++i) {
            std::uint8_t first = 0;
            if (v.disk->read(*v.file, vol.start + slots[i], &first, 1) != 0)
                return refuse("a directory sector cannot be read");
            if (first == 0xE5 || first == 0x00) {
                slot = slots[i];
                endOfList = first == 0x00;
                slotIndex = i;
            }
        }
    }
    const bool grow = !slot;
    if (grow && root) return refuse("the root directory is full (" + number(l.rootEntries) + " entries)");
    // A directory that must grow takes one cluster from the same free list, so it counts here too.
    // Past this test free[need] exists whenever grow is set.
    if (need + (grow ? 1 : 0) > free.size())
        return refuse("not enough room on the disk: the file needs " + number(need * cluster) + " bytes, " +
                      number(free.size() * cluster) + " are free");

    // The plan: the chain, the FAT, the data, the entry.
    std::vector<std::uint8_t> fat = vol.fat;
    const std::uint32_t endMark = l.fat16 ? 0xFFFF : 0xFFF;
    // The old chain is cleared before the new one is linked, because both may use the same
    // clusters. If 5, 6, 7 were the old chain and the new one takes 5 and 6, then 5 points to 6, 6
    // ends the chain and 7 stays free. The reverse order would wipe the new links.
    if (old)
        for (std::uint32_t c : old->chain) setEntry(fat, l.fat16, c, 0);
    std::vector<std::uint32_t> chain(free.begin(), free.begin() + static_cast<std::ptrdiff_t>(need));
    for (std::size_t k = 0; k < chain.size(); ++k)
        setEntry(fat, l.fat16, chain[k], k + 1 < chain.size() ? chain[k + 1] : endMark);
    Writes writes;
    for (std::size_t k = 0; k < chain.size(); ++k) {
        std::vector<std::uint8_t> bytes(cluster, 0);
        // The last cluster may be filled only in part; the rest keeps the zeros, so no old bytes
        // stay behind the end of the file.
        std::size_t n = std::min<std::size_t>(cluster, data.size() - k * cluster);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(k * cluster), n, bytes.begin());
        writes.add(vol.clusterOffset(chain[k]), std::move(bytes));
    }
    if (grow) {
        // The file took the first need clusters of the list, so this one is not in its chain. It
        // is linked behind the directory's last cluster and becomes the new end.
        const std::uint32_t added = free[need];
        setEntry(fat, l.fat16, directory.chain.back(), added);
        setEntry(fat, l.fat16, added, endMark);
        writes.add(vol.clusterOffset(added), std::vector<std::uint8_t>(cluster, 0));
        slot = vol.clusterOffset(added);
    }
    for (std::uint32_t copy = 0; copy < l.fatCount; ++copy)
        writes.add((std::uint64_t{l.reservedSectors} + std::uint64_t{copy} * l.sectorsPerFat) * l.bytesPerSector, fat);
    std::vector<std::uint8_t> entry(32, 0);
    // A replaced file starts from its present entry, so the fields not set below, such as its
    // attributes, stay as they were. A new file starts from zeros.
    if (old && v.disk->read(*v.file, vol.start + *slot, entry.data(), 32) != 0)
        return refuse("a directory sector cannot be read");
    std::copy(name83.begin(), name83.end(), entry.begin());
    if (!old) entry[0x0B] = 0x20;  // archive
    const std::uint32_t stamp = dosDateTime(now);
    put16(&entry[0x16], stamp & 0xFFFF);
    put16(&entry[0x18], stamp >> 16);
    // An empty file has no chain, and FAT records that as first cluster 0.
    put16(&entry[0x1A], chain.empty() ? 0 : chain.front());
    put32(&entry[0x1C], static_cast<std::uint32_t>(data.size()));
    writes.add(*slot, entry);
    // An entry taken from the end of the list keeps the list ended after it.
    if (endOfList && slotIndex + 1 < slots.size()) writes.add(slots[slotIndex + 1], {0x00});
    if (!writes.fit(*v.disk, vol.start)) return refuse("a sector to be written is missing from the image");

    ImagePut put;
    // The writes go to this copy. The volume opened first still reads the caller's image, which is
    // why the files as they were can be read after the change.
    put.image = image;
    put.replaced = old != nullptr;
    writes.apply(*v.disk, vol.start, put.image);

    // Read back: the file as given, every other file as before.
    OpenVolume after = openVolume(put.image, choice);
    if (!after.error.empty())
        return refuse("the changed disk does not read back (" + after.error + "); nothing was written");
    // The expected state is the old set of files with the target set to the given data. Comparing
    // whole maps also catches a file that vanished or appeared, not just changed bytes.
    std::map<std::string, std::vector<std::uint8_t>> before = everyFile(vol), changed = everyFile(*after.volume);
    std::string target = vol.pathOf(dir);
    target = (target.empty() ? "" : target + "/") + shownName;
    before[target] = data;
    if (before != changed) return refuse("the changed disk does not read back as planned; nothing was written");
    return put;
}
