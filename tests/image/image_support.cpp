/*
 * Builds the disk images the tests read and offers small tools to inspect and patch their FAT
 * structures. content() lists the files under ASCII names; floppy() and hardDisk() each have
 * testkit build an image from that list in the scratch directory, then nameInJapanese() overwrites
 * two directory entries in the raw bytes. Each result is a function-local static, so it is built
 * at the first call and the same bytes are handed out afterwards. An image that could not be built
 * stays empty and is not patched.
 */
#include "image/image_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace image_test {

namespace {

std::string sample(const std::string& name) { return e2e::readHostFile(e2e::sourcePath("samples/" + name)); }

// A scratch directory of its own for the tools, removed at exit.
// (Kept on the heap: the removal runs after the static strings are gone.)
std::string scratch() {
    static const std::string* dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tevo-images-XXXXXX").string();
        // mkdtemp fills in the X's of pattern in place. If it fails the string is empty, and the
        // exit handler then removes nothing.
        auto* made = new std::string(mkdtemp(pattern.data()) ? pattern : std::string());
        std::atexit([] {
            std::error_code error;
            if (!dir->empty()) std::filesystem::remove_all(*dir, error);
        });
        return made;
    }();
    return *dir;
}

// Renames the entry name83 of the directory to the Shift-JIS bytes of sjis83.
void rename83(Bytes& raw, std::size_t dir, std::size_t bytes, const char* name83, const char* sjis83) {
    std::size_t e = findEntry(raw, dir, bytes, name83);
    if (e != std::string::npos) std::memcpy(&raw[e], sjis83, 11);
}

}  // namespace

const DiskContent& content() {
    static DiskContent c{{
        {"BUNDLE.FLK", sample("BUNDLE.FLK")},
        {"TESTCARD.ASK", sample("TESTCARD.ASK")},
        {"PORTRAIT.TG2", sample("PORTRAIT.TG2")},
        {"README.TXT", "not a picture\r\n"},
        {"JPE.ASK", sample("GRADIENT.ASK")},  // becomes 絵.ASK
        {"CG/LINES.ASK", sample("LINES.ASK")},
        {"CG/JPH.TG2", sample("PORTRAIT.TG2")},  // becomes 表.TG2
    }};
    return c;
}

std::string hostName(const std::string& path) {
    if (path == "JPE.ASK") return "\xE7\xB5\xB5.ASK";
    if (path == "CG/JPH.TG2") return "CG/\xE8\xA1\xA8.TG2";
    return path;
}

std::string DiskContent::picture(const std::string& name) const {
    for (const testkit::DiskFile& f : files)
        if (f.path == name) return f.bytes;
    return {};
}

namespace {

// The Japanese names, which mcopy cannot write: given to the entries of
// their ASCII stand-ins, found through the volume's boot sector.
void nameInJapanese(Bytes& volume) {
    auto le16 = [&](std::size_t at) { return static_cast<std::size_t>(volume[at] | volume[at + 1] << 8); };
    const std::size_t bps = le16(0x0B), spc = volume[0x0D], entries = le16(0x11);
    // The root follows the reserved sectors and all FAT copies; the next line rounds its size up
    // to whole sectors. In the floppy's layout 192 entries take 1800h bytes, so root 1400h gives
    // data 2C00h.
    const std::size_t root = (le16(0x0E) + volume[0x10] * le16(0x16)) * bps;
    const std::size_t data = root + (entries * 32 + bps - 1) / bps * bps;
    rename83(volume, root, entries * 32, "JPE     ASK", "\x8A\x47      ASK");
    std::size_t cg = findEntry(volume, root, entries * 32, "CG         ");
    if (cg == std::string::npos) return;
    // Data clusters are numbered from 2, hence the - 2. Only the first cluster of CG is searched.
    rename83(volume, data + (firstCluster(volume, cg) - 2) * spc * bps, spc * bps, "JPH     TG2", "\x95\x5C      TG2");
}

}  // namespace

const Bytes& floppy() {
    static Bytes raw = [] {
        Bytes b = testkit::makeFloppy2hd(scratch(), content().files);
        if (!b.empty()) nameInJapanese(b);
        return b;
    }();
    return raw;
}

const Bytes& hardDisk() {
    static Bytes disk = [] {
        Bytes volume = testkit::makeHardDiskVolume(scratch(), content().files);
        if (volume.empty()) return volume;
        // Done before the volume goes into a disk, because the offsets count from a boot sector at
        // byte 0.
        nameInJapanese(volume);
        return testkit::makeHardDisk(volume);
    }();
    return disk;
}

std::size_t findEntry(const Bytes& raw, std::size_t dirOffset, std::size_t dirBytes, const char* name83) {
    for (std::size_t e = dirOffset; e + 32 <= dirOffset + dirBytes && e + 32 <= raw.size(); e += 32) {
        // A zero first byte marks the end of a FAT directory.
        if (raw[e] == 0) break;
        if (std::memcmp(&raw[e], name83, 11) == 0) return e;
    }
    return std::string::npos;
}

std::uint32_t fat12(const Bytes& raw, std::uint32_t n) {
    // Two 12-bit entries share three bytes. Entry 5 starts at byte 7 and is the upper 12 bits of
    // that word; entry 4 is the lower 12 bits at byte 6.
    std::size_t at = kFat1 + n * 3 / 2;
    std::uint32_t word = raw[at] | raw[at + 1] << 8;
    return n & 1 ? word >> 4 : word & 0xFFF;
}

void setFat12(Bytes& raw, std::uint32_t n, std::uint32_t value) {
    for (std::size_t fat : {kFat1, kFat2}) {
        std::size_t at = fat + n * 3 / 2;
        std::uint32_t word = raw[at] | raw[at + 1] << 8;
        // The four bits of the neighbouring entry are kept. value must fit in 12 bits, or an even
        // entry would spill into its neighbour.
        word = n & 1 ? (word & 0x000F) | value << 4 : (word & 0xF000) | value;
        raw[at] = static_cast<std::uint8_t>(word);
        raw[at + 1] = static_cast<std::uint8_t>(word >> 8);
    }
}

std::uint32_t firstCluster(const Bytes& raw, std::size_t entry) { return raw[entry + 0x1A] | raw[entry + 0x1B] << 8; }

}  // namespace image_test
