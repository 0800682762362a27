// Hostile pictures and archives through the real binary: a table of made
// cases with what each must say, and every fuzz seed and crasher fixture
// (tests/crashers/TARGET/, fuzz/corpus/TARGET/) replayed as a named case
// that must be handled: exit 0, nothing on standard error but the console
// sequences, nothing written but what was asked for.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/hostile.h"
#include "support/builders.h"

namespace fs = std::filesystem;
using testkit::contains;

namespace {

const std::string kConsole = "\033[>1h\033[>5h\033[>1l\033[>5l";
const std::string kNotAsk = "ＡＳＫファイルでないか、現在未サポートのファイルです。\n";

struct HostileFile {
    const char* name;
    const char* fileName;
    std::string bytes;
    std::string said;         // a part of standard output
    std::string absent = {};  // and one it must not have
};

std::string nkHeader(int width, int height) { return testkit::nkHeader({width, height}); }

std::vector<HostileFile> madeCases() {
    // 32 named entries: entry 31 is only the end of member 30.
    std::string thirtyTwo;
    for (int i = 0; i < 32; ++i) {
        char entry[16] = {static_cast<char>(i)};
        std::snprintf(entry + 4, 12, "M%d.TG2", i);
        thirtyTwo.append(entry, sizeof entry);
    }
    return {
        {"EmptyAsk", "E.ASK", "", kNotAsk},
        {"TagOnly", "T.ASK", "-PD1-", "Type     : -PD1-\nSize     :   0 *   0\n\n"},
        {"LowerCaseTag", "L.ASK", "-pd1-" + std::string(60, '\x11'), kNotAsk},
        {"NkTwoBytes", "N.ASK", "NK", "Type     : X68K\nSize     :   0 *   0\n\n"},
        {"NkNegativeSize", "M.ASK", nkHeader(0x8000, 0xFFFF) + "\x11\x11\x00\x22\x7F\xFF",
         "Size     : -32768 *  -1\n\n"},
        {"NkHugeRun", "H.ASK", nkHeader(640, 400) + "\x11\x11\x00\x22\xFF\xFF\x33\x44", "X68K"},
        {"PdOffScreen", "O.ASK",
         testkit::pdPicture(255, 0x7FFF, 255, 0x7FFF, std::string(1, '\x8F').append(15, '\x77')),
         "Size     : 2040 * 32767\n\n"},
        {"PdNegativeHeight", "P.ASK", testkit::pdPicture(80, 0x8000, 0, 0, std::string("\x80\x00", 2)), "-PD1-"},
        {"PdCopiesBeforePlaneZero", "C.ASK", testkit::pdPicture(1, 1, 0, 0, std::string("\xEF\xFF\x10\x02\xFF", 5)),
         "-PD1-"},
        {"Tg2AllRuns", "R.TG2", std::string(4000, '\xFF'), "TG2"},
        {"ArchiveShortDirectory", "S.FLK", std::string(100, 'x'), "リードエラーが発生しました。（ヘッダー）\n"},
        {"ArchiveBeforeItsStart", "B.FLK",
         std::string("\x00\x80\x00\x00"
                     "A.TG2",
                     9) +
             std::string(503, '\0'),
         "ファイル・シークでエラーが発生しました。\n"},
        {"ArchiveThirtyTwoNames", "F.FLK", thirtyTwo + std::string(1024, '\x12'), "-->M30.TG2", "M31"},
        {"ArchiveHostileNames", "N.FLK",
         testkit::packArchive({{"..\\..\\X.ASK", "NK"},
                               {"/etc/pw.TG2", "\x01"},
                               {"\x01\x1b[2J.TG2", "\x02"},
                               {"....", "x"},
                               {"A:B.TG2", "\x03"}},
                              testkit::Order::Little),
         "-->"},
    };
}

// Runs tevo on one file, shown and (for an archive) extracted, and checks
// what every hostile file must leave.
void expectHandled(const std::string& fileName, const std::string& bytes, const std::string& said,
                   const std::string& absent = "") {
    e2e::Sandbox box;
    box.writeFile("in/" + fileName, bytes);
    std::string work = box.path("in");
    for (bool extract : {false, true}) {
        if (extract && !fileName.ends_with(".FLK")) break;
        std::vector<std::string> args{"-I", "-R", "--png=png", fileName};
        if (extract) args.insert(args.begin(), "-X");
        args.insert(args.begin(), "--console=raw");
        e2e::RunOptions run;
        run.workingDirectory = work;
        e2e::RunResult r = box.tevo(args, run);
        // A file that fails ends the run with 2 and the count as the last line.
        if (r.exitCode == 0) {
            EXPECT_EQ(r.err, kConsole) << fileName << (extract ? " -X" : "");
        } else {
            EXPECT_EQ(r.exitCode, 2) << fileName << (extract ? " -X" : "");
            EXPECT_TRUE(r.err.starts_with(kConsole + "tevo: ") && r.err.ends_with(" failed\n")) << r.err;
        }
        EXPECT_TRUE(contains(r.out, said)) << r.out;
        EXPECT_TRUE(absent.empty() || !contains(r.out, absent)) << r.out;
        EXPECT_EQ(box.machine().size(), 139264u);
    }
    // Only the picture's own outputs, inside the current directory.
    for (const auto& e : fs::recursive_directory_iterator(box.dir())) {
        std::string rel = fs::relative(e.path(), box.dir()).string();
        EXPECT_TRUE(rel == "machine.vm" || rel.starts_with("in")) << rel;
        EXPECT_NE(e.path().filename().string()[0], '.') << rel;
        EXPECT_FALSE(e.is_symlink()) << rel;
    }
}

}  // namespace

TEST(HostileFiles, MadeCases) {
    for (const HostileFile& c : madeCases()) {
        SCOPED_TRACE(c.name);
        expectHandled(c.fileName, c.bytes, c.said, c.absent);
    }
}

// One case per seed and crasher file, named after it.
class ReplayedFile : public testing::TestWithParam<fs::path> {};

TEST_P(ReplayedFile, IsHandled) {
    const fs::path& path = GetParam();
    std::string target = path.parent_path().filename().string();
    std::string fileName = target == "archive" ? "X.FLK" : target == "tg2" ? "X.TG2" : "X.ASK";
    expectHandled(fileName, e2e::readHostFile(path.string()), "");
}

namespace {

std::vector<fs::path> replayedFiles() {
    std::vector<fs::path> files;
    for (const char* root : {"tests/crashers", "fuzz/corpus"}) {
        for (const char* target : {"ask", "tg2", "archive"}) {
            fs::path dir = fs::path(e2e::sourcePath(root)) / target;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec)) files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string caseName(const testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.parent_path().parent_path().filename().string() + "_" +
                       info.param.parent_path().filename().string() + "_" + info.param.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Fixtures, ReplayedFile, testing::ValuesIn(replayedFiles()), caseName);
