// The batch driver end to end: the walk, its messages, exit codes and what
// the machine shows afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/machine.h"
#include "support/e2e.h"

namespace {

const std::string kHide = "\033[>1h\033[>5h";
const std::string kShow = "\033[>1l\033[>5l";
const std::string kAbortUtf8 = "\n中断します。\n";

std::string notFound(const std::string& searchPath) {
    return "\"" + searchPath + "\" : ファイルがみつかりません。\033[m\n";
}

using e2e::nameLines;

// A machine whose planes are garbage and whose palette registers hold a
// pattern: made by one run, then overwritten in place.
void fillMachineWithGarbage(const e2e::Sandbox& box) {
    ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);
    std::string machine = box.machine();
    ASSERT_GE(machine.size(), 128048u);
    for (std::size_t i = 0; i < 128000; ++i) machine[i] = static_cast<char>(0xA5 ^ (i * 7));
    for (std::size_t i = 0; i < 48; ++i) machine[128000 + i] = static_cast<char>(i % 16);
    box.writeFile("machine.vm", machine);
}

bool planesAreZero(const e2e::Sandbox& box) {
    for (int p = 0; p < 4; ++p) {
        std::string plane = box.plane(p);
        if (plane.size() != 32000 || std::any_of(plane.begin(), plane.end(), [](char c) { return c != 0; }))
            return false;
    }
    return true;
}

e2e::RunOptions keys(const std::string& input) {
    e2e::RunOptions run;
    run.input = input;
    return run;
}

e2e::RunOptions noInput() {
    e2e::RunOptions run;
    run.closeInput = true;
    return run;
}

}  // namespace

TEST(ClearOnly, ClearsGarbagePlanesAndLeavesThePalette) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-C"}, {"-c", "-H"}, {"/C", "-K"}}) {
        e2e::Sandbox box;
        fillMachineWithGarbage(box);
        std::string palette = box.paletteRegisters();
        e2e::RunResult r = box.tevo(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");  // no screen set-up, no restore
        EXPECT_TRUE(planesAreZero(box));
        EXPECT_EQ(box.paletteRegisters(), palette);
    }
}

TEST(ClearOnly, ClearBeforeEachPictureOnlyWithC) {
    e2e::Sandbox box;
    box.writeFile("PIC.TG2", "");
    fillMachineWithGarbage(box);
    std::string before = box.plane(1);
    EXPECT_EQ(box.tevo({"pic.tg2"}).exitCode, 0);
    EXPECT_EQ(box.plane(1), before);
    EXPECT_EQ(box.tevo({"pic.tg2", "-C"}).exitCode, 0);
    EXPECT_TRUE(planesAreZero(box));
}

// Each argument that finds nothing fails: the run goes on and ends with 2.
TEST(Walk, NotFoundMessagesAndExitTwo) {
    e2e::Sandbox box;
    e2e::RunResult r = box.tevo({"--console=raw", "nothing", "pic.", "a*.tg2", "x.y.z"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, notFound("NOTHING.*") + notFound("PIC.") + notFound("A*.TG2") + notFound("X.Y.Z"));
    // With raw, the notes follow the program's closing sequences.
    EXPECT_EQ(r.err, kHide + kShow + "tevo: nothing: nothing matches\ntevo: pic.: no such file\n" +
                         "tevo: a*.tg2: nothing matches\ntevo: x.y.z: no such file\n" + "tevo: 0 shown, 4 failed\n");
}

TEST(Walk, HandlesOnlyPictureAndArchiveMatchesInSortedOrder) {
    e2e::Sandbox box;
    for (const char* name : {"pic.TG2", "Pic.ask", "PIC.flk", "pic.doc", ".pic.ask", "pic", "other.ask"}) {
        box.writeFile(name, "");
    }
    box.makeDirectory("pic.d");
    box.makeDirectory("PIC2.ASK");
    e2e::RunResult r = box.tevo({"--console=raw", "pic"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(nameLines(r.out), (std::vector<std::string>{"PIC.ASK", "PIC.FLK", "PIC.TG2"}));

    // "pic." finds only the name without extension, which is passed over
    // on standard output; named without a wildcard, it is a failure with a note.
    r = box.tevo({"--console=raw", "pic."});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("tevo: pic: not a kind of file tevo shows (.ASK, .TG2 or .FLK)\n"), std::string::npos)
        << r.err;

    // A directory matched by a pattern is passed over; one named is its files (none).
    r = box.tevo({"--console=raw", "p?c.a*", "*.ASK", "pic2.ask", "pic2*"});
    EXPECT_EQ(nameLines(r.out), (std::vector<std::string>{"PIC.ASK", "OTHER.ASK", "PIC.ASK"}));
    EXPECT_NE(r.out.find(notFound("PIC2*.*")), std::string::npos);
}

TEST(Walk, LongNamesAreReportedWhole) {
    e2e::Sandbox box;
    box.writeFile("scene_01_b.ask", "");
    box.writeFile("scene_01_a.ask", "");
    box.writeFile("a_very_long_picture_name_beyond_eight.three.tg2", "");
    e2e::RunResult r = box.tevo({"--console=raw", "scene*", "a_very_long_picture_name_beyond_eight.three"});
    EXPECT_EQ(nameLines(r.out), (std::vector<std::string>{"SCENE_01_A.ASK", "SCENE_01_B.ASK"}));
    // An extension given (".three") is searched as it stands.
    EXPECT_NE(r.out.find(notFound("A_VERY_LONG_PICTURE_NAME_BEYOND_EIGHT.THREE")), std::string::npos);
    r = box.tevo({"--console=raw", "a_very_long_picture_name_beyond_eight.three.tg2"});
    EXPECT_EQ(nameLines(r.out), (std::vector<std::string>{"A_VERY_LONG_PICTURE_NAME_BEYOND_EIGHT.THREE.TG2"}));
}

// Far beyond the 127 characters of a DOS command line: nothing is cut.
TEST(Walk, LongPathsAreKeptWhole) {
    e2e::Sandbox box;
    std::string directory;
    for (int i = 0; i < 12; ++i) directory += "directory_level_" + std::to_string(i) + "/";
    const std::string name = std::string(120, 'n') + ".tg2";
    box.writeFile(directory + name, "");
    e2e::RunResult r = box.tevo({"--console=raw", box.path(directory + name)});
    EXPECT_EQ(r.exitCode, 0);
    std::string upperName = name;
    std::transform(upperName.begin(), upperName.end(), upperName.begin(), ::toupper);
    EXPECT_EQ(r.out, "\"" + upperName + "\"\n");  // found and opened: no open failure

    const std::string missing(5000, 'm');
    r = box.tevo({"--console=raw", missing});
    std::string upperMissing(5000, 'M');
    EXPECT_EQ(r.out, notFound(upperMissing + ".*"));
}

TEST(Walk, SubdirectoriesAndAbsolutePathsBesideSlashOptions) {
    e2e::Sandbox box;
    box.writeFile("pics/sub/cg01.ask", "");
    e2e::RunResult r = box.tevo({"pics\\sub\\cg*", "pics/sub/cg01.ask"});
    EXPECT_EQ(nameLines(r.out), (std::vector<std::string>{"CG01.ASK", "CG01.ASK"}));

    r = box.tevo({"/I", box.path("pics/sub/cg01.ask"), "/XB:", box.path("pics/sub") + "/*.*"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(nameLines(r.out), (std::vector<std::string>{"CG01.ASK", "CG01.ASK"}));
    EXPECT_EQ(r.out.find("/I"), std::string::npos);
    EXPECT_EQ(r.out.find("Usage"), std::string::npos);
}

TEST(Walk, DriveTable) {
    e2e::Sandbox box;
    box.writeFile("disk/pics/p01.tg2", "");
    box.writeFile("disk/pics/p02.tg2", "");
    e2e::RunResult r = box.tevo({"--console=raw", "--drive=q:" + box.path("disk"), "q:\\pics\\p*.tg2", "Q:PICS/P02"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(nameLines(r.out), (std::vector<std::string>{"P01.TG2", "P02.TG2", "P02.TG2"}));

    // An unmapped drive does not exist, and its letter never reaches a host name.
    box.writeFile("q:p01.tg2", "");
    r = box.tevo({"--console=raw", "q:p01.tg2"});
    EXPECT_EQ(r.out, notFound("Q:P01.TG2"));
}

TEST(HostOptions, MalformedValuesStopBeforeAnything) {
    for (const char* bad : {"--drive=q", "--drive=1:/tmp", "--drive=qq:/tmp", "--drive=", "--monitor=maybe",
                            "--png=", "--drive=q:/nonexistent/tevo-drive"}) {
        e2e::Sandbox box;
        box.writeFile("pic.ask", "");
        e2e::RunResult r = box.tevo({bad, "pic.ask"});
        EXPECT_EQ(r.exitCode, 1) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
        EXPECT_FALSE(box.exists("machine.vm")) << bad;
    }
}

TEST(Walk, OpenFailureIsReportedAndTheWalkGoesOn) {
    // Write-only even for root, so opening it for reading fails.
    const char* target = "/proc/sys/vm/drop_caches";
    int fd = open(target, O_RDONLY);
    if (fd >= 0) {
        close(fd);
        GTEST_SKIP() << target << " can be read here";
    }
    e2e::Sandbox box;
    ASSERT_EQ(symlink(target, box.path("A.ASK").c_str()), 0);
    box.writeFile("B.TG2", "");
    e2e::RunResult r = box.tevo({"--console=raw", "-K", "a.ask", "b.tg2"}, keys("\x03"));
    // No epilogue for the file that did not open: the Ctrl-C is taken after B.
    const std::string expected = "\"A.ASK\"\n\tファイルがオープンできません。\033[m\n\n\"B.TG2\"\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_EQ(r.exitCode, 1);
}

TEST(HighResolution, RefusedWithTheRestoreSequence) {
    e2e::Sandbox box;
    box.writeFile("pic.ask", "");
    fillMachineWithGarbage(box);
    std::string planes = box.machine().substr(0, 128048);
    e2e::RunResult r = box.tevo({"--console=raw", "--hires", "-K", "-T", "pic.ask"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "ハイレゾモードでは動作できません。\n");
    EXPECT_EQ(r.err, kShow);
    EXPECT_EQ(box.machine().substr(0, 128048), planes);

    // Without --hires the machine's own BIOS byte 0501h decides.
    constexpr std::size_t kBiosByte = kMachineStateOffset + offsetof(MachineState, biosByte0501);
    std::string machine = box.machine();
    machine[kBiosByte] = 0x08;
    box.writeFile("machine.vm", machine);
    r = box.tevo({"--console=raw", "pic.ask"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "ハイレゾモードでは動作できません。\n");
    machine[kBiosByte] = 0x00;
    box.writeFile("machine.vm", machine);
    EXPECT_EQ(box.tevo({"--console=raw", "pic.ask"}).exitCode, 2);
}

TEST(CtrlC, DuringKeyWaitStopsBeforeTheNextFile) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", "");
    box.writeFile("B.TG2", "");
    box.writeFile("C.TG2", "");
    e2e::RunResult r = box.tevo({"--console=raw", "-K", "a.tg2", "b.tg2", "c.tg2"}, keys("x\x03"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.TG2"}));
    ASSERT_GE(r.out.size(), kAbortUtf8.size());
    EXPECT_EQ(r.out.substr(r.out.size() - kAbortUtf8.size()), kAbortUtf8);
    EXPECT_EQ(r.err, kHide + kShow);

    // An option behind the file names holds for them; other keys go on.
    r = box.tevo({"--console=raw", "a.tg2", "b.tg2", "-k"}, keys("\x03"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(nameLines(r.out), std::vector<std::string>{"A.TG2"});
    r = box.tevo({"--console=raw", "-K", "a.tg2", "b.tg2"}, keys("xy"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.TG2"}));
    // Without -K each picture takes one key that is waiting: the one typed
    // first after A, the Ctrl-C after B.
    r = box.tevo({"--console=raw", "a.tg2", "b.tg2", "c.tg2"}, keys("x\x03"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.TG2"}));
    // End of input counts as a key other than Ctrl-C.
    r = box.tevo({"--console=raw", "-K", "a.tg2", "b.tg2"}, noInput());
    EXPECT_EQ(r.exitCode, 0);
}

TEST(Walk, JapaneseNamesAreFoundNamedAndOpened) {
    e2e::Sandbox box;
    // 表 is 95h 5Ch in Shift-JIS; the 65h, 58h, 67h of テスト would change
    // under a byte-wise upper-casing.
    box.writeFile("表.ask", "");
    box.writeFile("テスト.tg2", "");
    box.writeFile("ソフト/能.tg2", "");
    e2e::RunResult r = box.tevo({"表", "テスト.TG2", "ソフト\\*"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(nameLines(r.out), (std::vector<std::string>{"表.ASK", "テスト.TG2", "能.TG2"}));
    EXPECT_EQ(r.out.find("オープンできません"), std::string::npos);
    EXPECT_EQ(box.tevo({"*"}).out.find("\"テスト.TG2\"\n\"表.ASK\"\n"), 0u);
}

TEST(Walk, ArgumentsWithoutAShiftJisFormAreIgnoredWithANote) {
    e2e::Sandbox box;
    box.writeFile("PIC.ASK", "");
    box.writeFile("\xf0\x9f\x98\x80.ask", "");  // an emoji: no Shift-JIS form
    e2e::RunResult r = box.tevo({"\xf0\x9f\x98\x80.ask", "pic.ask", "-E\xf0\x9f\x98\x80", "\xff"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(nameLines(r.out), std::vector<std::string>{"PIC.ASK"});
    EXPECT_EQ(r.out.find("\xf0\x9f\x98\x80"), std::string::npos);
    std::size_t notes = 0;
    for (std::size_t at = r.err.find("no Shift-JIS form"); at != std::string::npos;
         at = r.err.find("no Shift-JIS form", at + 1)) {
        ++notes;
    }
    EXPECT_EQ(notes, 3u) << r.err;
}

TEST(Machine, BadMachineFileExitsOneAndIsLeftAlone) {
    e2e::Sandbox box;
    box.writeFile("pic.ask", "");
    const std::string junk(1000, 'j');
    box.writeFile("machine.vm", junk);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"pic.ask"}, {"-C"}}) {
        e2e::RunResult r = box.tevo(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err, "");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(box.machine(), junk);
    }
    EXPECT_EQ(box.tevo({}).exitCode, 0);  // the usage text needs no machine
}

// A run that handles nothing says why, exit 2; a file named explicitly of
// a kind tevo does not show fails with a note; inside a wildcard such a
// file stays silent.
TEST(Walk, ARunThatHandlesNothingSaysSo) {
    e2e::Sandbox box;
    box.makeDirectory("empty");
    box.makeDirectory("pngs");
    box.writeFile("pngs/photo.png", "not ours");
    box.writeFile("photo.png", "not ours");
    box.writeFile("A.TG2", std::string("\x01\x11", 2));
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"--png=out", "empty/"}, 2, "tevo: nothing to show: empty/ holds no .ASK, .TG2 or .FLK file\n"},
        {{"pngs"}, 2, "tevo: nothing to show: pngs/ holds no .ASK, .TG2 or .FLK file\n"},
        {{"--recursive", "-X", "empty"},
         2,
         "tevo: nothing to extract: empty/ holds no .ASK, .TG2 or .FLK file, nor does any folder below it\n"},
        {{"--list", "*.png"}, 2, "tevo: nothing to list: *.png matches no .ASK, .TG2 or .FLK file\n"},
        {{"photo"}, 2, "tevo: nothing to show: photo names no .ASK, .TG2 or .FLK file\n"},  // PHOTO.* finds photo.png
        {{"photo.png"},
         2,
         "tevo: photo.png: not a kind of file tevo shows (.ASK, .TG2 or .FLK)\ntevo: 0 shown, 1 failed\n"},
        {{"empty", "a.tg2"}, 0, ""},  // something was shown
    };
    for (const auto& c : cases) {
        const e2e::RunResult r = box.tevo(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.out.find("\"EMPTY"), std::string::npos) << r.out;  // no not-found line for a folder
    }
    EXPECT_FALSE(box.exists("out"));
}
