/*
 * Turns a byte range of a disk into a browsable FAT12 or FAT16 volume. openFatVolume settles the
 * layout first, because the FAT's place and size follow from it, then loads the FAT, and last runs
 * Walk, which follows chains through that FAT to build the node list. Walk writes into the
 * FatVolume's nodes and notes, so damage found there becomes a text on a node or volume, not a
 * failed open. Nodes refer to one another by index, because the vector grows during the walk.
 */
#include "image/fat.h"

#include "image/bytes.h"

#include "host/sjis.h"

#include <algorithm>
#include <optional>
#include <set>

namespace {

using namespace image_bytes;

// Bounds the recursion between readEntries and enterDirectory. The root's children are entered at
// depth 1, so a directory at depth 33 is the first refused.
constexpr int kDepthLimit = 32;

// Fills in the derived fields and checks what a usable volume needs.
std::string derive(FatLayout& l, std::uint64_t length) {
    // Expects the eight stored fields to be set. The order of the checks matters: sector and
    // cluster sizes are known to be nonzero before they divide, and totalSectors to exceed
    // dataStart before the subtraction.
    const std::uint32_t bps = l.bytesPerSector;
    if (bps != 256 && bps != 512 && bps != 1024 && bps != 2048) return "a sector size of " + number(bps) + " bytes";
    if (l.sectorsPerCluster == 0 || l.sectorsPerCluster > 128 || (l.sectorsPerCluster & (l.sectorsPerCluster - 1)))
        return number(l.sectorsPerCluster) + " sectors a cluster";
    if (l.reservedSectors == 0 || (l.fatCount != 1 && l.fatCount != 2) || l.rootEntries == 0 || l.sectorsPerFat == 0)
        return "an impossible layout";
    if (l.media != 0xF0 && l.media < 0xF8) return "an unknown media byte";
    l.rootStart = l.reservedSectors + l.fatCount * l.sectorsPerFat;
    l.rootSectors = (l.rootEntries * 32 + bps - 1) / bps;
    l.dataStart = l.rootStart + l.rootSectors;
    if (l.totalSectors <= l.dataStart) return "no room for data";
    if (std::uint64_t{l.totalSectors} * bps > length) return "more sectors than the disk holds";
    l.clusters = (l.totalSectors - l.dataStart) / l.sectorsPerCluster;
    if (l.clusters >= 65525) return "too many clusters for FAT16 (FAT32 is not read)";
    // The cluster count alone decides the entry width: 4084 clusters are still FAT12, 4085 are
    // FAT16.
    l.fat16 = l.clusters >= 4085;
    // Entries 0 and 1 belong to no cluster, hence the + 2. FAT12 packs two entries into three
    // bytes: the 1232-sector floppy below has 1232 - 11 = 1221 clusters and needs (3 x 1223 + 1) /
    // 2 = 1835 bytes, within its 2048.
    std::uint64_t fatBytes = l.fat16 ? 2ull * (l.clusters + 2) : (3ull * (l.clusters + 2) + 1) / 2;
    if (fatBytes > std::uint64_t{l.sectorsPerFat} * bps) return "a FAT too small for its clusters";
    return {};
}

// The boot sector's parameter block.
std::string layoutFromBootSector(const std::uint8_t* b, std::uint64_t length, FatLayout& l) {
    l.bytesPerSector = le16(b + 0x0B);
    l.sectorsPerCluster = b[0x0D];
    l.reservedSectors = le16(b + 0x0E);
    l.fatCount = b[0x10];
    l.rootEntries = le16(b + 0x11);
    l.totalSectors = le16(b + 0x13) ? le16(b + 0x13) : le32(b + 0x20);
    l.media = b[0x15];
    l.sectorsPerFat = le16(b + 0x16);
    return derive(l, length);
}

// A floppy without a usable boot sector: the standard layout of the first
// FAT's media byte, when the disk's geometry is that layout's.
struct StandardFloppy {
    std::uint8_t media;
    DiskGeometry geometry;
    FatLayout layout;
};
// The rows give only the stored fields; findLayout runs derive on its copy for the rest. Media
// byte F9 stands twice, so the byte alone picks no row: the sectors per track, 9 or 15, must match
// too.
const StandardFloppy kStandardFloppies[] = {
    {0xFE, {1024, 8, 2, 77}, {1024, 1, 1, 2, 192, 1232, 2, 0xFE}},
    {0xFB, {512, 8, 2, 80}, {512, 2, 1, 2, 112, 1280, 2, 0xFB}},
    {0xF9, {512, 9, 2, 80}, {512, 2, 1, 2, 112, 1440, 3, 0xF9}},
    {0xF9, {512, 15, 2, 80}, {512, 1, 1, 2, 224, 2400, 7, 0xF9}},
    {0xF0, {512, 18, 2, 80}, {512, 1, 1, 2, 224, 2880, 9, 0xF0}},
};

bool sameGeometry(const DiskGeometry& a, const DiskGeometry& b) {
    return a.sectorSize == b.sectorSize && a.sectorsPerTrack == b.sectorsPerTrack && a.heads == b.heads &&
           a.cylinders == b.cylinders;
}

std::string findLayout(const Disk& disk, DriveFile& file, std::uint64_t start, std::uint64_t length,
                       FatLayout& layout) {
    std::uint8_t boot[64];
    if (disk.read(file, start, boot, sizeof boot) != 0) return "its boot sector cannot be read";
    std::string bootError = layoutFromBootSector(boot, length, layout);
    if (bootError.empty()) {
        // On a floppy the logical sector is the physical one.
        if (disk.hardDisk || layout.bytesPerSector == disk.geometry.sectorSize) return {};
        bootError = "a sector size that is not the disk's";
    }
    if (disk.hardDisk) return "its boot sector gives " + bootError;
    // The FAT is looked for one physical sector in, which agrees with the single reserved sector
    // of every row in the table. A FAT begins with its media byte and then FF FF.
    std::uint8_t media[3];
    if (disk.read(file, start + disk.geometry.sectorSize, media, 3) != 0 || media[1] != 0xFF || media[2] != 0xFF)
        return "its boot sector gives " + bootError + ", and no FAT follows it";
    for (const StandardFloppy& f : kStandardFloppies) {
        if (f.media != media[0] || !sameGeometry(f.geometry, disk.geometry)) continue;
        layout = f.layout;
        if (derive(layout, length).empty()) return {};
    }
    return "its boot sector gives " + bootError + ", and its FAT's media byte fits no layout of this disk";
}

// The walk of the directory tree, claiming every cluster for one owner.
class Walk {
public:
    // Cluster numbers run from 2 to clusters + 1, so clusters + 2 slots let the map be indexed by
    // cluster number directly; -1 marks a cluster not yet claimed.
    explicit Walk(FatVolume& v) : v_(v), owner_(v.layout.clusters + 2, -1) {}

    void run() {
        FatNode root;
        root.directory = true;
        v_.nodes.push_back(root);
        // The root lies in a fixed area ahead of the data clusters, so it is read in one piece and
        // owns no cluster. If that fails, the volume still opens with an empty root.
        std::vector<std::uint8_t> bytes(std::size_t{v_.layout.rootSectors} * v_.layout.bytesPerSector);
        const std::uint64_t rootOffset = std::uint64_t{v_.layout.rootStart} * v_.layout.bytesPerSector;
        if (v_.disk.read(v_.file, v_.start + rootOffset, bytes.data(), bytes.size()) != 0) {
            v_.notes.push_back("the root directory cannot be read (a sector is missing or was dumped with an error)");
            return;
        }
        readEntries(
            0, bytes, [&](std::size_t i) { return rootOffset + i; }, 0);
    }

private:
    // Follows the node's chain, claiming each cluster.
    void claimChain(int index) {
        // The loop must end, because each turn either returns or takes a cluster that had no
        // owner. Clusters gathered before a problem stay claimed, so a later chain that crosses
        // them is still caught.
        FatNode& node = v_.nodes[static_cast<std::size_t>(index)];
        const std::uint32_t last = v_.layout.clusters + 1;
        std::uint32_t c = node.firstCluster;
        // An empty file with first cluster 0 is in order and has no chain. A directory, or a file
        // with a size, goes on and is refused for that cluster.
        if (c == 0 && !node.directory && node.size == 0) return;
        while (true) {
            if (c < 2 || c > last) {
                v_.nodes[static_cast<std::size_t>(index)].problem =
                    node.chain.empty()
                        ? "its first cluster is " + number(c)
                        : "its cluster chain breaks after cluster " + number(node.chain.back()) +
                              (c > last ? " (it points past the volume)" : " (it points at a free entry)");
                return;
            }
            int other = owner_[c];
            if (other == index) {
                v_.nodes[static_cast<std::size_t>(index)].problem = "its cluster chain loops at cluster " + number(c);
                return;
            }
            // Two files that cross are both refused. With A on clusters 5 and 6, and B going from
            // 9 to 6, B stops with the chain 9 and a problem, and A gets one naming B unless it
            // already had its own.
            if (other >= 0) {
                FatNode& o = v_.nodes[static_cast<std::size_t>(other)];
                std::string what = o.directory ? " with the directory " : " with ";
                v_.nodes[static_cast<std::size_t>(index)].problem =
                    "it shares cluster " + number(c) + what + (o.parent >= 0 ? v_.pathOf(other) : "\\");
                // A directory claimed again is a loop: the directory that
                // leads back is refused, the one it leads to stays.
                if (o.problem.empty() && !o.directory)
                    o.problem = "it shares cluster " + number(c) + " with " + v_.pathOf(index);
                return;
            }
            owner_[c] = index;
            v_.nodes[static_cast<std::size_t>(index)].chain.push_back(c);
            std::uint32_t next = v_.entry(c);
            // The current cluster is already in the chain, so the last one counts. Values between
            // the last cluster and the bad mark go round once more and fail the range check.
            const std::uint32_t endMark = v_.layout.fat16 ? 0xFFF8 : 0xFF8;
            const std::uint32_t badMark = v_.layout.fat16 ? 0xFFF7 : 0xFF7;
            if (next >= endMark) return;
            if (next == badMark) {
                v_.nodes[static_cast<std::size_t>(index)].problem = "its cluster chain runs into a bad cluster";
                return;
            }
            c = next;
        }
    }

    // Checks a file's size against its chain.
    void checkSize(FatNode& node) {
        // One spare cluster is tolerated. With 1024-byte clusters a file of 1500 bytes needs 2: a
        // chain of 1 is a problem, 3 passes silently, 4 gives the warning.
        const std::uint64_t cluster = v_.layout.clusterBytes();
        const std::uint64_t chainBytes = node.chain.size() * cluster;
        if (node.size > chainBytes) {
            node.problem =
                "it claims " + number(node.size) + " bytes, but its cluster chain holds " + number(chainBytes);
        } else if (node.chain.size() > (node.size + cluster - 1) / cluster + 1) {
            node.warning = "its cluster chain is longer than its " + number(node.size) + " bytes need";
        }
    }

    // Name bytes a DOS path cannot carry (control bytes, separators,
    // wildcards, a drive colon) make the entry unreachable.
    static bool isCarriableName(std::string_view name) {
        if (name.empty() || name == "." || name == "..") return false;
        // Steps by whole Shift-JIS characters, because the second byte of a double-byte character
        // can be 5Ch, which must not be taken for a backslash.
        for (std::size_t i = 0; i < name.size(); i += sjisCharLength(name, i)) {
            auto byte = static_cast<unsigned char>(name[i]);
            if (byte < 0x20 || byte == 0x7F) return false;
            if (sjisCharLength(name, i) == 1 && std::string_view("/\\:*?\"<>|").find(name[i]) != std::string_view::npos)
                return false;
        }
        return true;
    }

    // offsetOf turns an index into bytes into an offset from the volume's start. It is passed in
    // because the root is contiguous, while a subdirectory's clusters may be scattered.
    template <typename EntryOffset>
    void readEntries(int parent, const std::vector<std::uint8_t>& bytes, EntryOffset offsetOf, int depth) {
        std::vector<int> children;
        std::set<std::string> keys;
        for (std::size_t i = 0; i + 32 <= bytes.size(); i += 32) {
            const std::uint8_t* e = &bytes[i];
            if (e[0] == 0x00) break;
            if (e[0] == 0xE5 || e[0x0B] == 0x0F || (e[0x0B] & 0x08)) continue;
            std::string base(reinterpret_cast<const char*>(e), 8), extension(reinterpret_cast<const char*>(e + 8), 3);
            // E5h as a first byte marks a deleted entry, so a name that really starts with that
            // Shift-JIS lead byte is stored with 05h. This must follow the test for deleted
            // entries.
            if (base[0] == '\x05') base[0] = '\xE5';
            // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the
            // whole field is erased.
            base.erase(base.find_last_not_of(' ') + 1);
            extension.erase(extension.find_last_not_of(' ') + 1);
            // These point back at directories whose clusters are already claimed and would be
            // reported as shared.
            if (base == "." || base == "..") continue;
            std::string name = extension.empty() ? base : base + "." + extension;
            FatNode node;
            node.name = name;
            node.key = upperCaseDosText(name);
            node.attributes = e[0x0B];
            node.directory = (e[0x0B] & 0x10) != 0;
            node.firstCluster = le16(e + 0x1A);
            node.size = node.directory ? 0 : le32(e + 0x1C);
            node.parent = parent;
            node.entryOffset = offsetOf(i);
            std::string where = v_.pathOf(parent);
            where = where.empty() ? "" : where + "/";
            if (!isCarriableName(name)) {
                v_.notes.push_back("an entry of " + (where.empty() ? std::string("the root") : where) +
                                   " has a name no DOS path can carry; passed over");
                continue;
            }
            // A repeated name is dropped before it claims clusters, so it cannot spoil another
            // file's chain.
            if (!keys.insert(node.key).second) {
                v_.notes.push_back(where + name + " is listed twice; the first entry is used");
                continue;
            }
            v_.nodes.push_back(std::move(node));
            int index = static_cast<int>(v_.nodes.size() - 1);
            children.push_back(index);
            claimChain(index);
            FatNode& claimed = v_.nodes[static_cast<std::size_t>(index)];
            if (!claimed.directory && claimed.problem.empty()) checkSize(claimed);
        }
        std::sort(children.begin(), children.end(), [&](int a, int b) {
            return v_.nodes[static_cast<std::size_t>(a)].key < v_.nodes[static_cast<std::size_t>(b)].key;
        });
        v_.nodes[static_cast<std::size_t>(parent)].children = children;
        // Subdirectories are entered only after every entry here has claimed its chain, so an
        // entry deeper down that leads back is the one refused. The loop runs over the local list
        // because entering a directory grows nodes and may move the node's own copy.
        for (int child : children) {
            if (v_.nodes[static_cast<std::size_t>(child)].directory) enterDirectory(child, depth + 1);
        }
    }

    void enterDirectory(int index, int depth) {
        FatNode& node = v_.nodes[static_cast<std::size_t>(index)];
        if (node.problem.empty() && depth > kDepthLimit)
            node.problem = "it lies deeper than " + number(kDepthLimit) + " directories";
        if (!node.problem.empty()) {
            v_.notes.push_back(v_.pathOf(index) + ": " + node.problem + "; its files are not shown");
            return;
        }
        const std::uint32_t cluster = v_.layout.clusterBytes();
        std::vector<std::uint8_t> bytes(node.chain.size() * cluster);
        // Copied because readEntries appends to nodes, which may move them and leave node dangling
        // while the offset lambda below still needs the chain.
        std::vector<std::uint32_t> chain = node.chain;
        for (std::size_t k = 0; k < chain.size(); ++k) {
            // One unreadable cluster gives up the whole directory before any entry is parsed, so a
            // partial listing never appears.
            if (v_.disk.read(v_.file, v_.start + v_.clusterOffset(chain[k]), &bytes[k * cluster], cluster) != 0) {
                v_.nodes[static_cast<std::size_t>(index)].problem = "a sector of it cannot be read";
                v_.notes.push_back(v_.pathOf(index) + ": a sector of it cannot be read; its files are not shown");
                return;
            }
        }
        readEntries(
            index, bytes, [&](std::size_t i) { return v_.clusterOffset(chain[i / cluster]) + i % cluster; }, depth);
    }

    FatVolume& v_;
    std::vector<int> owner_;
};

}  // namespace

std::uint32_t FatVolume::entry(std::uint32_t cluster) const {
    if (layout.fat16) {
        std::size_t at = 2 * std::size_t{cluster};
        return at + 1 < fat.size() ? le16(&fat[at]) : 0;
    }
    // Two 12-bit entries share three bytes. Cluster 4 starts at byte 6 and takes the low 12 bits
    // of the word there; cluster 5 starts at byte 7 and takes the high 12. An entry outside the
    // table reads as 0, which claimChain treats as free.
    std::size_t at = std::size_t{cluster} * 3 / 2;
    if (at + 1 >= fat.size()) return 0;
    std::uint32_t word = le16(&fat[at]);
    return cluster & 1 ? word >> 4 : word & 0xFFF;
}

std::uint64_t FatVolume::clusterOffset(std::uint32_t cluster) const {
    // Data clusters are numbered from 2, so a smaller number would wrap around. The result counts
    // from the volume's start, and callers add start to reach the disk.
    return (std::uint64_t{layout.dataStart} + std::uint64_t{cluster - 2} * layout.sectorsPerCluster) *
           layout.bytesPerSector;
}

int FatVolume::readFile(const FatNode& node, std::uint64_t offset, void* buffer, std::size_t n) const {
    // Subtracting after the offset test keeps the range check from overflowing. A node without a
    // problem has passed checkSize, so its chain covers every offset accepted here.
    if (!node.problem.empty() || offset > node.size || n > node.size - offset) return -1;
    const std::uint64_t cluster = layout.clusterBytes();
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (n > 0) {
        std::size_t k = static_cast<std::size_t>(offset / cluster);
        std::uint64_t within = offset % cluster;
        // Clusters that follow one another on the disk read at once.
        std::size_t last = k;
        // With 1024-byte clusters, chain 5, 6, 9, offset 1000 and n 2000, the first run joins 5
        // and 6 and reads 2048 - 1000 = 1048 bytes; the second reads the other 952 from cluster 9.
        while (last + 1 < node.chain.size() && node.chain[last + 1] == node.chain[last] + 1 &&
               (last + 1 - k) * cluster < within + n)
            ++last;
        std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>((last - k + 1) * cluster - within, n));
        if (disk.read(file, start + clusterOffset(node.chain[k]) + within, out, run) != 0) return -1;
        out += run;
        offset += run;
        n -= run;
    }
    return 0;
}

std::string FatVolume::pathOf(int index) const {
    std::string path;
    // A parent is appended before its children, so the indexes fall on the way up and the climb
    // ends at the root.
    for (int i = index; i > 0; i = nodes[static_cast<std::size_t>(i)].parent) {
        path = nodes[static_cast<std::size_t>(i)].name + (path.empty() ? "" : "/" + path);
    }
    return path;
}

int FatVolume::find(const std::vector<std::string>& path) const {
    // An empty path gives 0, the root. A directory that could not be read has no children, so
    // paths below it are not found.
    int at = 0;
    for (const std::string& component : path) {
        std::string key = upperCaseDosText(component);
        const FatNode& dir = nodes[static_cast<std::size_t>(at)];
        auto it = std::find_if(dir.children.begin(), dir.children.end(),
                               [&](int c) { return nodes[static_cast<std::size_t>(c)].key == key; });
        if (!dir.directory || it == dir.children.end()) return -1;
        at = *it;
    }
    return at;
}

VolumeResult openFatVolume(const Disk& disk, DriveFile& file, std::uint64_t start, std::uint64_t length) {
    // The volume keeps references to disk and file, so both must outlive it.
    auto volume = std::make_unique<FatVolume>(disk, file);
    volume->start = start;
    std::string error = findLayout(disk, file, start, length, volume->layout);
    if (!error.empty()) return {nullptr, "no FAT volume: " + error};
    const FatLayout& l = volume->layout;
    std::size_t fatBytes = l.fat16 ? 2 * (std::size_t{l.clusters} + 2) : (3 * (std::size_t{l.clusters} + 2) + 1) / 2;
    volume->fat.resize(fatBytes);
    if (disk.read(file, start + std::uint64_t{l.reservedSectors} * l.bytesPerSector, volume->fat.data(), fatBytes) != 0)
        return {nullptr, "its FAT cannot be read (a sector is missing or was dumped with an error)"};
    if (volume->fat[0] != l.media)
        volume->notes.push_back(
            "the FAT's media byte differs from the boot sector's; the boot sector's layout is used");
    Walk(*volume).run();
    return {std::move(volume), {}};
}

bool fatVolumeFits(const Disk& disk, DriveFile& file, std::uint64_t start, std::uint64_t length) {
    // Judges the layout alone. An unreadable FAT can still make openFatVolume fail on a place
    // accepted here.
    FatLayout layout;
    return findLayout(disk, file, start, length, layout).empty();
}
