// Hostile images: one field of a good image changed. Each gives a clear
// note naming the image and what is wrong, and the rest of the disk is
// still shown where it can be.
#include "image/image_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using image_test::Bytes;
using namespace image_test;

// Byte offset of a root directory entry. The root is searched over 192 entries of 32 bytes, and
// name83 is the 11-byte on-disk form, blank-padded and without the dot.
std::size_t rootEntry(const Bytes& raw, const char* name83) { return findEntry(raw, kRoot, 192 * 32, name83); }

std::uint32_t testcardFirst(const Bytes& raw) { return firstCluster(raw, rootEntry(raw, "TESTCARDASK")); }

// One damaged image and what a run on it must give. An empty shown list means the whole image is
// refused: exit code 1 is then expected and exitCode is not looked at.
struct Case {
    const char* name;
    std::function<Bytes(Bytes)> damage;  // the raw floppy in, the image file out
    const char* note;                    // on standard error
    std::vector<std::string> shown;      // name lines (the root's pictures, not walking BUNDLE.FLK's members)
    // 2 also demands a " failed" on standard error and 0 demands that there is none, so a case
    // whose pictures all draw has to set 0.
    int exitCode = 2;
};

// The damaged raw floppy as it is.
std::function<Bytes(Bytes)> onFloppy(std::function<void(Bytes&)> damage) {
    // The raw floppy arrives by value, so the damage is done to a copy and the next case starts
    // from a good disk.
    return [damage](Bytes raw) {
        damage(raw);
        return raw;
    };
}

// A picture that fails to draw still prints its name line, so TESTCARD.ASK stays in this list for
// the cases that damage it.
const std::vector<std::string> kAll = {"BUNDLE.FLK", "PORTRAIT.TG2", "TESTCARD.ASK", "\xE7\xB5\xB5.ASK"};
const std::vector<std::string> kAllButTestcard = {"BUNDLE.FLK", "PORTRAIT.TG2", "\xE7\xB5\xB5.ASK"};

// In a directory entry 0x0B is the attribute byte, 0x1A the first cluster (2 bytes) and 0x1C the
// size (4 bytes, low byte first). Setting byte 0x1E to 0x10 thus adds 0x100000: 25173 + 1048576 =
// 1073749, against a chain of 25 clusters of 1024 bytes, 25600.
const Case kCases[] = {
    {"chain_loops", onFloppy([](Bytes& r) { setFat12(r, testcardFirst(r) + 24, testcardFirst(r) + 3); }),
     "GAME.IMG:TESTCARD.ASK: its cluster chain loops at cluster", kAll},
    {"chain_past_the_volume", onFloppy([](Bytes& r) { setFat12(r, testcardFirst(r) + 1, 1300); }),
     "GAME.IMG:TESTCARD.ASK: its cluster chain breaks after cluster", kAll},
    {"chain_into_a_free_entry", onFloppy([](Bytes& r) { setFat12(r, testcardFirst(r) + 1, 0); }),
     "(it points at a free entry)", kAll},
    {"chain_into_a_bad_cluster", onFloppy([](Bytes& r) { setFat12(r, testcardFirst(r) + 5, 0xFF7); }),
     "GAME.IMG:TESTCARD.ASK: its cluster chain runs into a bad cluster", kAll},
    {"first_cluster_0", onFloppy([](Bytes& r) { std::memset(&r[rootEntry(r, "TESTCARDASK") + 0x1A], 0, 2); }),
     "GAME.IMG:TESTCARD.ASK: its first cluster is 0", kAll},
    {"cross_linked", onFloppy([](Bytes& r) {
         // Both entries now start at the same cluster, so the two files claim one chain.
         std::memcpy(&r[rootEntry(r, "PORTRAITTG2") + 0x1A], &r[rootEntry(r, "TESTCARDASK") + 0x1A], 2);
     }),
     "it shares cluster", kAll},
    {"larger_than_its_chain", onFloppy([](Bytes& r) { r[rootEntry(r, "TESTCARDASK") + 0x1E] = 0x10; }),
     "GAME.IMG:TESTCARD.ASK: it claims 1073749 bytes, but its cluster chain holds 25600", kAll},
    {"directory_loop", onFloppy([](Bytes& r) {
         // CG/表.TG2 made a directory whose cluster is CG's own.
         std::size_t cg = rootEntry(r, "CG         ");
         // The name is matched as raw Shift-JIS bytes: two for the character, six blanks, then the
         // extension.
         std::size_t e = findEntry(r, clusterAt(firstCluster(r, cg)), 0x400, "\x95\x5C      TG2");
         r[e + 0x0B] = 0x10;
         // With the directory attribute set, following this entry would lead back into CG without
         // end.
         std::memcpy(&r[e + 0x1A], &r[cg + 0x1A], 2);
     }),
     "GAME.IMG: CG/\xE8\xA1\xA8.TG2: it shares cluster", kAll, 0},
    {"name_with_a_control_byte", onFloppy([](Bytes& r) { r[rootEntry(r, "TESTCARDASK") + 2] = 0x07; }),
     "GAME.IMG: an entry of the root has a name no DOS path can carry; passed over", kAllButTestcard, 0},
    {"no_boot_sector", onFloppy([](Bytes& r) { std::memset(r.data(), 0, 64); }), "", kAll, 0},
    {"d88_track_repeated",
     [](Bytes raw) {
         Bytes d = testkit::wrapD88(raw);
         // The track table starts at 0x20 with 4 bytes for each track, giving its offset in the
         // file.
         std::memcpy(&d[0x20 + 4 * 3], &d[0x20 + 4 * 2], 4);  // track 3 at track 2's place
         return d;
     },
     "GAME.IMG: D88 disk 1: track 3 repeats track 2 in the file; its sectors are not read", kAll},
    {"d88_track_overlapping",
     [](Bytes raw) {
         Bytes d = testkit::wrapD88(raw);
         // Track 2's offset, low byte first. Three bytes are enough, as the file is only 1281968
         // bytes long.
         std::uint32_t two = d[0x28] | d[0x29] << 8 | d[0x2A] << 16;
         // Three sectors on, each a 16-byte header and 1024 bytes of data, so track 3 starts on a
         // real sector header inside track 2.
         two += 3 * (16 + 1024);
         std::memcpy(&d[0x20 + 4 * 3], &two, 4);
         return d;
     },
     "GAME.IMG: D88 disk 1: track 3 overlaps track 2 in the file", kAll},
    {"d88_sector_read_with_an_error",
     [](Bytes raw) {
         // One sector of TESTCARD.ASK dumped with a data CRC error (status B0h).
         const std::uint32_t lba = testcardFirst(raw) + 4 + 9;
         Bytes d = testkit::wrapD88(raw);
         // The sectors follow the 0x2B0-byte header in order, and the status is byte 8 of a
         // sector's own header.
         d[0x2B0 + lba * (16 + 1024) + 8] = 0xB0;
         return d;
     },
     "GAME.IMG:TESTCARD.ASK: a sector of it cannot be read (missing, or dumped with an error)", kAll},
    {"d88_size_past_the_end",
     [](Bytes raw) {
         Bytes d = testkit::wrapD88(raw);
         // The header keeps the full size, 688 + 1232 * 1040 = 1281968, which the file no longer
         // reaches.
         d.resize(d.size() - 5000);
         return d;
     },
     "GAME.IMG: D88 disk 1: its size (1281968 bytes) runs past the end of the file",
     {}},
    {"fdi_cut_short",
     [](Bytes raw) {
         Bytes f = testkit::wrapFdi(raw);
         f.pop_back();
         return f;
     },
     "GAME.IMG: FDI: its header claims 1261568 bytes of sectors; the file holds 1261567",
     {}},
    {"nfd_cut_short",
     [](Bytes raw) {
         Bytes n = testkit::wrapNfd0(raw);
         n.resize(n.size() - 1024);
         return n;
     },
     "GAME.IMG: NFD r0: its sectors run past the end of the file",
     {}},
    {"nfd1_blocks_out_of_order",
     [](Bytes raw) {
         Bytes n = testkit::wrapNfd1(raw);
         // Swaps the 4-byte offsets of tracks 0 and 1, so track 1 points back at the block before
         // track 0's.
         std::swap_ranges(&n[0x120], &n[0x124], &n[0x124]);
         return n;
     },
     "GAME.IMG: NFD r1: track 1: its information lies outside the header or overlaps another track's",
     {}},
    {"thd",
     [](Bytes) {
         Bytes t(256 + 10 * 67584, 0);
         t[0] = 10;
         return t;
     },
     "GAME.IMG: THD (T98) hard-disk images are not read",
     {}},
    {"virtual98",
     [](Bytes) {
         Bytes v(4096, 0);
         std::memcpy(v.data(), "VHD1.0", 6);
         return v;
     },
     "GAME.IMG: Virtual98 hard-disk images are not read",
     {}},
    {"slh",
     [](Bytes) {
         Bytes v(4096, 0);
         std::memcpy(v.data(), "HDIM", 4);
         return v;
     },
     "GAME.IMG: SLH hard-disk images are not read",
     {}},
    {"dip",
     [](Bytes raw) {
         raw.insert(raw.begin(), 256, 0);
         return raw;
     },
     "GAME.IMG: DIP floppy images are not read",
     {}},
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostileImages : public testing::TestWithParam<Case> {};

TEST_P(HostileImages, AreNamedWithWhatIsWrongAndTheRestIsShown) {
    ASSERT_FALSE(floppy().empty());
    e2e::Sandbox box;
    testkit::writeBytes(box.path("GAME.IMG"), GetParam().damage(floppy()));
    auto run = box.tevo({"--monitor=off", "-C", "--drive=A:GAME.IMG", "A:\\*.ASK", "A:\\*.TG2", "A:*.FLK"});
    const bool refused = GetParam().shown.empty();
    EXPECT_EQ(run.exitCode, refused ? 1 : GetParam().exitCode) << run.out << run.err;
    // An empty note is found at position 0, so no_boot_sector passes here whatever was printed.
    EXPECT_NE(run.err.find(GetParam().note), std::string::npos) << run.err;
    if (refused) return;
    std::vector<std::string> names = e2e::nameLines(run.out);
    // Names come out pattern by pattern, so both lists are sorted and only the set of names
    // counts.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = GetParam().shown;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << run.out;
    // Every picture but the damaged one was drawn.
    std::size_t failures = run.err.find(" failed") == std::string::npos ? 0 : 1;
    EXPECT_EQ(failures, GetParam().exitCode == 2 ? 1u : 0u) << run.err;
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Images, HostileImages, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
