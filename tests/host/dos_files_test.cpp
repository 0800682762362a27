// DOS file services on a real directory: search, case-blind resolution,
// drives, Shift-JIS names on a UTF-8 disk, creating and replacing.
#include "host/dos_files.h"

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <set>
#include <thread>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Shift-JIS forms of the Japanese names below.
constexpr char kHyouSjis[] = "\x95\x5c";  // 表: second byte 5Ch ("\")
constexpr char kTsuSjis[] = "\x83\x63";   // ツ: second byte 63h ("c")

std::vector<std::string> findAll(const std::string& pattern) {
    std::vector<std::string> names;
    DosSearch search;
    for (bool ok = dosFindFirst(pattern, search); ok; ok = dosFindNext(search)) names.push_back(search.found);
    return names;
}

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
}

std::set<std::string> hostNames(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class DosFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
        for (const char* name : {"cg01.ask", "CG02.ASK", "Cg03.Ask", "pic", "pic.ask", "pic.doc", "pic.tg2",
                                 ".hidden.ask", "scene_01_a.ask", "scene_01_b.ask", "表.ask", "ツ.tg2", "yen¥.ask",
                                 "x:y.ask", "back\\slash.ask", "sub/inner.ask"}) {
            fs::create_directories(fs::path(dir.path(name)).parent_path());
            dir.writeFile(name, name);
        }
        fs::create_directory(dir.path("picdir.ask"));
        fs::create_symlink("pic.ask", dir.path("link.ask"));
        fs::create_symlink("sub", dir.path("sublink.ask"));
        // The search path as the driver hands it over: upper-cased whole.
        root = upper(dir.dir()) + "/";
    }

    e2e::Sandbox dir;
    std::string root;
};

TEST_F(DosFilesTest, SearchMatchesWildcardsCaseBlindInSortedOrder) {
    using Names = std::vector<std::string>;
    const std::string hyou = std::string(kHyouSjis) + ".ASK";
    const std::string tsu = std::string(kTsuSjis) + ".TG2";
    struct Case {
        std::string pattern;
        Names expected;
    } cases[] = {
        // Directories (also through a link), dot-files, the name with no
        // Shift-JIS form and those no DOS path can name ("x:y", "back\slash")
        // are passed over; a link to a file is a file.
        {"*.ASK",
         {"CG01.ASK", "CG02.ASK", "CG03.ASK", "LINK.ASK", "PIC.ASK", "SCENE_01_A.ASK", "SCENE_01_B.ASK", hyou}},
        {"*.*",
         {"CG01.ASK", "CG02.ASK", "CG03.ASK", "LINK.ASK", "PIC", "PIC.ASK", "PIC.DOC", "PIC.TG2", "SCENE_01_A.ASK",
          "SCENE_01_B.ASK", tsu, hyou}},
        {"PIC.*", {"PIC", "PIC.ASK", "PIC.DOC", "PIC.TG2"}},
        {"PIC.", {"PIC"}},
        {"pic.ask", {"PIC.ASK"}},
        {"CG0?.ASK", {"CG01.ASK", "CG02.ASK", "CG03.ASK"}},
        {"CG?.ASK", {}},
        {"PIC?.*", {"PIC", "PIC.ASK", "PIC.DOC", "PIC.TG2"}},  // a trailing "?" may stand for nothing
        {"S*X.ASK", {"SCENE_01_A.ASK", "SCENE_01_B.ASK"}},     // "*" takes the rest of the base name
        {"SCENE_01_?.ASK", {"SCENE_01_A.ASK", "SCENE_01_B.ASK"}},
        {"*.T*", {"PIC.TG2", tsu}},
        {hyou, {hyou}},
        {std::string(kTsuSjis) + ".*", {tsu}},
        {"NOTHING.*", {}},
        {"SUB\\*.ASK", {"INNER.ASK"}},
        {"SUB/INNER.*", {"INNER.ASK"}},
        {"NODIR\\*.*", {}},
        {"SUB\\", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findAll(root + c.pattern), c.expected) << c.pattern;
    }
    // A relative pattern searches the current directory.
    fs::path here = fs::current_path();
    fs::current_path(dir.dir());
    EXPECT_EQ(findAll("pic.*"), (Names{"PIC", "PIC.ASK", "PIC.DOC", "PIC.TG2"}));
    fs::current_path(here);
}

TEST_F(DosFilesTest, DrivesResolveThroughTheTableOnly) {
    // Unmapped: nothing is found, nothing opens, nothing is created, and the
    // letter never becomes part of a host name.
    fs::path here = fs::current_path();
    fs::current_path(dir.dir());
    EXPECT_TRUE(findAll("Q:*.*").empty());
    EXPECT_EQ(dosOpenRead("Q:PIC.ASK"), nullptr);
    EXPECT_EQ(dosCreateReplacing("Q:NEW.RGB"), nullptr);
    EXPECT_EQ(dosCreateReplacing("Q:\\NEW.MAG"), nullptr);
    EXPECT_FALSE(fs::exists(dir.path("Q:NEW.RGB")));
    EXPECT_FALSE(fs::exists(dir.path("NEW.RGB")));
    fs::current_path(here);

    EXPECT_EQ(dosMapDrive('1', dir.dir()), -1);
    EXPECT_EQ(dosMapDrive('q', dir.path("missing")), -1);
    ASSERT_EQ(dosMapDrive('q', dir.dir()), 0);
    EXPECT_EQ(findAll("Q:*.TG2"), (std::vector<std::string>{"PIC.TG2", std::string(kTsuSjis) + ".TG2"}));
    EXPECT_EQ(findAll("q:\\SUB\\*.*"), (std::vector<std::string>{"INNER.ASK"}));
    DosFile* f = dosOpenRead("Q:\\SUB\\INNER.ASK");
    ASSERT_NE(f, nullptr);
    dosClose(f);
    f = dosCreateReplacing("Q:OUT.RGB");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosCommit(f), 0);
    EXPECT_TRUE(fs::exists(dir.path("OUT.RGB")));
}

TEST_F(DosFilesTest, JapaneseNamesOpenCreateAndRemove) {
    for (const char* sjis : {kHyouSjis, kTsuSjis}) {
        std::string name = std::string(sjis) + (sjis == kHyouSjis ? ".ASK" : ".TG2");
        DosFile* f = dosOpenRead(root + name);
        ASSERT_NE(f, nullptr) << name;
        std::string bytes(static_cast<std::size_t>(dosFileLength(f)), '\0');
        EXPECT_EQ(dosRead(f, bytes.data(), bytes.size()), 0);
        EXPECT_EQ(bytes, sjis == kHyouSjis ? "表.ask" : "ツ.tg2");
        dosClose(f);
    }
    // Created and removed under their UTF-8 names, the second byte 5Ch not a separator.
    std::string created = root + kHyouSjis + kTsuSjis + ".RGB";
    DosFile* f = dosCreateReplacing(created);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosWrite(f, "rgb", 3), 0);
    EXPECT_EQ(dosCommit(f), 0);
    EXPECT_EQ(dir.readFile("表ツ.RGB"), "rgb");
    EXPECT_EQ(dosRemove(created), 0);
    EXPECT_FALSE(fs::exists(dir.path("表ツ.RGB")));
    EXPECT_EQ(dosRemove(created), -1);
    // Text with no Shift-JIS form, and Shift-JIS with no host form.
    bool ok = true;
    for (const char* text : {"😀", "¥"}) {  // the second only one way in iconv's table
        EXPECT_EQ(hostToSjis(text, &ok), "") << text;
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(sjisToHost("\x95", &ok), "");
    EXPECT_FALSE(ok);
    // Plain ASCII goes through unconverted on a UTF-8 locale: iconv must
    // agree that both codes share every ASCII byte ("\\" and "~" too).
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
    for (auto [to, from] : {std::pair{"CP932", "UTF-8"}, {"UTF-8", "CP932"}}) {
        iconv_t cd = iconv_open(to, from);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        std::string out(ascii.size() * 4, '\0');
        char* in = ascii.data();
        char* put = out.data();
        std::size_t inLeft = ascii.size(), outLeft = out.size();
        ASSERT_NE(iconv(cd, &in, &inLeft, &put, &outLeft), static_cast<std::size_t>(-1));
        out.resize(out.size() - outLeft);
        EXPECT_EQ(out, ascii) << from << " to " << to;
        iconv_close(cd);
    }
    EXPECT_EQ(hostToSjis(ascii, &ok), ascii);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sjisToHost(ascii, &ok), ascii);
    EXPECT_TRUE(ok);
}

TEST_F(DosFilesTest, ComponentsResolveCaseBlindAndCreateReusesTheName) {
    DosFile* f = dosOpenRead(root + "SUB\\INNER.ASK");
    ASSERT_NE(f, nullptr);
    dosClose(f);
    EXPECT_EQ(dosOpenRead(root + "PICDIR.ASK"), nullptr);  // a directory does not open
    EXPECT_EQ(dosOpenRead(root + "MISSING.ASK"), nullptr);

    // Creating CG01.ASK replaces cg01.ask rather than making a second file.
    std::set<std::string> before = hostNames(dir.dir());
    f = dosCreateReplacing(root + "CG01.ASK");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosWrite(f, "new", 3), 0);
    EXPECT_EQ(dosCommit(f), 0);
    EXPECT_EQ(hostNames(dir.dir()), before);
    EXPECT_EQ(dir.readFile("cg01.ask"), "new");
    EXPECT_EQ(dosRemove(root + "CG03.ASK"), 0);
    EXPECT_FALSE(fs::exists(dir.path("Cg03.Ask")));
}

// A name that differs only in case from one of another kind: the search
// reports the file, and opening finds that file, not the directory.
TEST_F(DosFilesTest, ANameOfAnotherKindDoesNotHideTheMatch) {
    fs::create_directories(dir.path("kinds/PIC.ASK"));
    dir.writeFile("kinds/pic.ask", "file");
    dir.writeFile("kinds/PICS", "a file, not the directory");
    dir.writeFile("kinds/pics/x.ask", "inside");
    EXPECT_EQ(findAll(root + "KINDS\\PIC.*"), std::vector<std::string>{"PIC.ASK"});
    // A name without wildcards is looked up as it is first: what stands
    // there under that exact name (a directory, a link to nothing) must not
    // hide the file of another case, nor a second case make two names.
    fs::create_symlink("nowhere", dir.path("kinds/GONE.ASK"));
    dir.writeFile("kinds/gone.ask", "file");
    dir.writeFile("kinds/TWO.ASK", "upper");
    dir.writeFile("kinds/two.ask", "lower");
    for (const char* name : {"PIC.ASK", "GONE.ASK", "TWO.ASK"}) {
        EXPECT_EQ(findAll(root + "KINDS\\" + name), std::vector<std::string>{name}) << name;
    }
    // ... nor be taken for a file itself; nor a Shift-JIS name that only
    // stands for the host name one way (EDh 40h and FAh 5Ch are both 纊, whose
    // Shift-JIS form is FAh 5Ch).
    fs::create_directories(dir.path("kinds/ONLYDIR.ASK"));
    fs::create_symlink("nowhere", dir.path("kinds/DANGLING.ASK"));
    dir.writeFile("kinds/纊.ASK", "one way");
    for (const char* name : {"ONLYDIR.ASK", "DANGLING.ASK", "\xED\x40.ASK"}) {
        EXPECT_EQ(findAll(root + "KINDS\\" + name), std::vector<std::string>{}) << name;
    }
    // Without a dot, or ending in one, a name also matches the other form.
    dir.writeFile("kinds/END", "no dot");
    dir.writeFile("kinds/END.", "a dot");
    for (const char* mask : {"END", "END."}) {
        EXPECT_EQ(findAll(root + "KINDS\\" + mask), (std::vector<std::string>{"END", "END."})) << mask;
    }
    for (const auto& [path, content] : {std::pair{"KINDS\\PIC.ASK", "file"}, {"KINDS\\PICS\\X.ASK", "inside"}}) {
        DosFile* f = dosOpenRead(root + path);
        ASSERT_NE(f, nullptr) << path;
        std::string bytes(dosFileLength(f), '\0');
        EXPECT_EQ(dosRead(f, bytes.data(), bytes.size()), 0);
        EXPECT_EQ(bytes, content);
        dosClose(f);
    }
}

TEST_F(DosFilesTest, ReplacingLeavesTheTargetUntilCommit) {
    dir.writeFile("out.mag", "old");
    std::set<std::string> before = hostNames(dir.dir());
    std::vector<std::string> found = findAll(root + "*.*");
    DosFile* f = dosCreateReplacing(root + "OUT.MAG");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosWrite(f, "new data", 8), 0);
    EXPECT_EQ(dir.readFile("out.mag"), "old");
    EXPECT_EQ(findAll(root + "*.*"), found);  // the temporary file is not reported
    EXPECT_EQ(dosCommit(f), 0);
    EXPECT_EQ(hostNames(dir.dir()), before);
    EXPECT_EQ(dir.readFile("out.mag"), "new data");
    mode_t mask = umask(0);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat((dir.path("out.mag")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    f = dosCreateReplacing(root + "OUT.MAG");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosWrite(f, "broken", 6), 0);
    dosAbandon(f);
    EXPECT_EQ(hostNames(dir.dir()), before);
    EXPECT_EQ(dir.readFile("out.mag"), "new data");

    // A new file appears only at the commit.
    f = dosCreateReplacing(root + "FRESH.MAG");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(fs::exists(dir.path("FRESH.MAG")));
    EXPECT_EQ(dosCommit(f), 0);
    EXPECT_TRUE(fs::exists(dir.path("FRESH.MAG")));
    // A directory in the file's place: the create fails, as a plain one
    // would, and leaves nothing behind.
    before = hostNames(dir.dir());
    EXPECT_EQ(dosCreateReplacing(root + "PICDIR.ASK"), nullptr);
    EXPECT_EQ(hostNames(dir.dir()), before);
}

TEST_F(DosFilesTest, ReadsSeeksAndLengths) {
    dir.writeFile("data.bin", "0123456789");
    DosFile* f = dosOpenRead(root + "DATA.BIN");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosFileLength(f), 10);
    char buffer[8] = {};
    EXPECT_EQ(dosSeek(f, 6), 0);
    EXPECT_EQ(dosRead(f, buffer, 4), 0);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(dosSeek(f, 8), 0);
    EXPECT_EQ(dosRead(f, buffer, 4), -1);  // only two bytes left
    EXPECT_EQ(dosSeek(f, -1), -1);
    EXPECT_EQ(dosSeek(f, 10), 0);
    EXPECT_EQ(dosSeek(f, 11), 0);  // past the end, as on DOS: the read there fails
    EXPECT_EQ(dosRead(f, buffer, 1), -1);
    EXPECT_EQ(dosSeek(f, INT64_MAX), -1);
    dosClose(f);

    // A sparse file beyond 2 GiB reports the largest length there is.
    {
        std::FILE* big = std::fopen((dir.path("big.bin")).c_str(), "wb");
        ASSERT_NE(big, nullptr);
        ASSERT_EQ(ftruncate(fileno(big), 3LL << 30), 0);
        std::fclose(big);
    }
    f = dosOpenRead(root + "BIG.BIN");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosFileLength(f), INT32_MAX);
    dosClose(f);
}

TEST_F(DosFilesTest, PathsOfThousandsOfCharacters) {
    // Deeper than the kernel takes in one path: every component walked on its own.
    std::string component(200, 'd');
    fs::path host = dir.dir();
    std::string dos = root;
    int d = open(dir.dir().c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(mkdirat(d, component.c_str(), 0700), 0);
        int next = openat(d, component.c_str(), O_RDONLY | O_DIRECTORY);
        close(d);
        d = next;
        dos += upper(component) + "\\";
    }
    int fd = openat(d, "deep.ask", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "deep", 4), 4);
    close(fd);
    close(d);
    ASSERT_GT(dos.size(), 6000u);
    EXPECT_EQ(findAll(dos + "*.ASK"), (std::vector<std::string>{"DEEP.ASK"}));
    DosFile* f = dosOpenRead(dos + "DEEP.ASK");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosFileLength(f), 4);
    dosClose(f);
    f = dosCreateReplacing(dos + "DEEP.MAG");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosCommit(f), 0);
    EXPECT_EQ(dosRemove(dos + "DEEP.MAG"), 0);
    // Long names are reported whole.
    std::string longName(240, 'n');
    dir.writeFile(longName + ".ask", "x");
    EXPECT_EQ(findAll(root + "N*.ASK"), (std::vector<std::string>{upper(longName) + ".ASK"}));
}

TEST_F(DosFilesTest, NewFilesShowInTheNextSearch) {
    // Listings are reused between lookups; a change right after one must show.
    EXPECT_EQ(findAll(root + "NEW*.*").size(), 0u);
    dir.writeFile("new1.ask", "1");
    EXPECT_EQ(findAll(root + "NEW*.*").size(), 1u);
    dir.writeFile("new2.ask", "2");
    EXPECT_EQ(findAll(root + "NEW*.*").size(), 2u);
    DosFile* f = dosOpenRead(root + "NEW2.ASK");
    ASSERT_NE(f, nullptr);
    dosClose(f);
    // Renamed to another case after the listing: found under its new name.
    fs::rename(dir.path("new2.ask"), dir.path("New2.Ask"));
    f = dosOpenRead(root + "NEW2.ASK");
    ASSERT_NE(f, nullptr);
    dosClose(f);

    // A directory left alone long enough has its listing reused; a change
    // after that still shows, in the search and in the case-blind open.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(findAll(root + "NEW*.*").size(), 2u);
    EXPECT_EQ(findAll(root + "NEW*.*").size(), 2u);
    dir.writeFile("new3.ask", "3");
    EXPECT_EQ(findAll(root + "NEW*.*").size(), 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(findAll(root + "NEW*.*").size(), 3u);
    fs::rename(dir.path("new3.ask"), dir.path("nEW3.ask"));
    f = dosOpenRead(root + "NEW3.ASK");
    ASSERT_NE(f, nullptr);
    dosClose(f);
    fs::remove(dir.path("nEW3.ask"));
    EXPECT_EQ(findAll(root + "NEW*.*").size(), 2u);
}

// The walk of one argument tries each component as the user typed it
// before the other cases (outside a walk, the first case in sorted order
// stands for them all), resolves a wrongly cased one case-blind, and sees
// the files it makes itself.
TEST_F(DosFilesTest, AWalkTriesTheTypedCaseFirstAndSeesItsOwnFiles) {
    dir.writeFile("walk/Pics/a.ask", "Pics");
    dir.writeFile("walk/pics/a.ask", "pics");
    auto contentOf = [](const std::string& path) {
        DosFile* f = dosOpenRead(path);
        if (!f) return std::string("(none)");
        std::string bytes(dosFileLength(f), '\0');
        if (dosRead(f, bytes.data(), bytes.size()) != 0) bytes = "(short)";
        dosClose(f);
        return bytes;
    };
    const std::string typed = dir.dir() + "/walk/pics/a.ask";
    EXPECT_EQ(contentOf(upper(typed)), "Pics");
    {
        DosWalk walk(typed);
        EXPECT_EQ(findAll(upper(typed)), std::vector<std::string>{"A.ASK"});
        EXPECT_EQ(contentOf(upper(typed)), "pics");
        EXPECT_EQ(dosHostDirectory(upper(dir.dir() + "/walk/pics")), dir.dir() + "/walk/pics/");
    }
    {
        DosWalk walk(upper(typed));
        EXPECT_EQ(contentOf(upper(typed)), "Pics");
    }
    {
        DosWalk walk(root + "*.*");
        EXPECT_EQ(findAll(root + "MADE*.*").size(), 0u);
        DosFile* f = dosCreateReplacing(root + "made.ask");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(dosCommit(f), 0);
        f = dosCreateReplacing(root + "MADE.ASK");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(dosWrite(f, "again", 5), 0);
        ASSERT_EQ(dosCommit(f), 0);
        EXPECT_EQ(dir.readFile("made.ask"), "again");
        EXPECT_FALSE(fs::exists(dir.path("MADE.ASK")));
    }
    EXPECT_EQ(contentOf(upper(typed)), "Pics");
}

TEST(DosFilesFull, AFullDiskFailsTheWriteAndLosesNothing) {
    ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
    DosFile* f = dosCreateReplacing("\\DEV\\FULL");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosWrite(f, "x", 1), -1);
    dosClose(f);

    // A small file system of its own, where the machine lets us mount one.
    e2e::Sandbox box;
    std::string mount = "mount -t tmpfs -o size=64k tmpfs " + box.dir() + " 2>/dev/null";
    if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount a small file system here";
    box.writeFile("keep.mag", "old picture");
    std::string root = upper(box.dir()) + "/";
    std::string big(256 * 1024, 'm');
    f = dosCreateReplacing(root + "KEEP.MAG");
    ASSERT_NE(f, nullptr);
    int written = dosWrite(f, big.data(), big.size());
    int committed = written == 0 ? dosCommit(f) : (dosAbandon(f), -1);
    EXPECT_EQ(committed, -1);
    EXPECT_EQ(box.readFile("keep.mag"), "old picture");
    EXPECT_EQ(hostNames(box.dir()), (std::set<std::string>{"keep.mag"}));
    std::string unmount = "umount " + box.dir();
    EXPECT_EQ(std::system(unmount.c_str()), 0);
}

}  // namespace
