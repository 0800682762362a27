/*
 * Pins the usage text at two levels: the Shift-JIS constants in messages.h, and the UTF-8 output
 * of the real program run in a sandbox. The runs compare the whole output with kUsageUtf8, so a
 * change to the wording has to be made in both places. They also check that neither the usage text
 * nor --version leaves a machine file behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "messages.h"
#include "support/e2e.h"

namespace {

// The banner and usage text as a UTF-8 terminal shows them.
const std::string kUsageUtf8 =
    "PC-9801“\033[22mVantrell\033[m，\033[21mOsmida\033[m”\n"
    "\n"
    "\n"
    "\tUsage : TEVO [Option] Filename[.FLK|.ASK|.TG2]... （[]内は省略可）\n"
    "\n"
    "\t-Options-\n"
    "\t-I     : ファイル情報の表示\n"
    "\t-C     : 画面クリア\n"
    "\t-V[n]  : トーンをn%にして表示\n"
    "\t-K[n]  : 画面表示後キー入力待ち。終了後トーンをn%に\n"
    "\t-T     : テキスト画面のＯＦＦ\n"
    "\t-X[n:] : .FLK ファイルからファイルを抜き出し、n:ドライブに出力\n"
    "\t-R     : パレットファイル（.rgb）出力\n"
    "\t-M     : MAG 形式でセーブ（MAGDSAVE 使用）\n"
    "\t-Es    : セーバー指定（EX. -Emag）\n"
    "\t-?,H   : ヘルプ\n"
    "\n"
    "In English: tevo --help (the host options and exit codes), man tevo (everything).\n";

}  // namespace

// The double-byte quotation marks and comma of the banner, in Shift-JIS.
TEST(Usage, BannerIsShiftJis) {
    const std::string banner = "PC-9801\x81\x67\x1b[22mVantrell\x1b[m\x81\x43\x1b[21mOsmida\x1b[m\x81\x68\n";
    EXPECT_EQ(std::string(kBannerLine1), banner);
    EXPECT_EQ(std::string(kBannerLine2), "\n");
    // Fifteen lines, the blank ones included.
    std::string usage = kUsageText;
    // With the two banner lines this makes 17 of the 18 lines in kUsageUtf8; the last, in English,
    // is not part of kUsageText.
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 15);
    EXPECT_NE(
        usage.find("\t-T     : \x83\x65\x83\x4c\x83\x58\x83\x67\x89\xe6\x96\xca\x82\xcc\x82\x6e\x82\x65\x82\x65\n"),
        std::string::npos);  // テキスト画面のＯＦＦ
}

// Every way to the usage text: written exactly, exit 0, no machine touched.
TEST(Usage, TextIsExactAndNeedsNoMachine) {
    // Two ways lead here: no file named, whatever other options are given, or a help option before
    // or after a file.
    const std::vector<std::vector<std::string>> runs = {
        {"--console=raw"},
        {"--console=raw", "-K"},
        {"--console=raw", "-V40", "/i"},
        {"--console=raw", "-H", "pic.ask"},
        {"--console=raw", "pic.ask", "-Hxyz"},
        {"--console=raw", "/h", "pic.ask"},
        {"--console=raw", "-?"},
        {"--console=raw", "--png=out", "--hires"},
    };
    for (const auto& args : runs) {
        // A new sandbox for each run, so a machine.vm left by one cannot be mistaken for
        // another's.
        e2e::Sandbox box;
        box.writeFile("pic.ask", "");
        std::string label;
        for (const auto& a : args) label += a + " ";
        SCOPED_TRACE(label);
        e2e::RunResult r = box.tevo(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kUsageUtf8);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(box.exists("machine.vm"));
    }
}

// --version wherever it stands, before any file is touched.
TEST(Usage, VersionWhereverItStands) {
    // The first element names its type because a nested braced list alone gives the compiler
    // nothing to deduce it from.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"--version", "-K"}, {"pic.ask", "-C", "--version"}}) {
        e2e::Sandbox box;
        box.writeFile("pic.ask", "");
        e2e::RunResult r = box.tevo(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, std::string("tevo ") + TEVO_VERSION + "\n");
        EXPECT_FALSE(box.exists("machine.vm"));
    }
}
