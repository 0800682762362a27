// The console's text into pipes and terminals: PC-9801 sequences exact only
// when asked (--console=raw), translated on a terminal and with
// --console=ansi, none into a pipe or under TERM=dumb, no colours under
// NO_COLOR; a name's control bytes never reach a terminal; standard output
// comes out before what standard error says about it.
#include "support/cli.h"

#include <gtest/gtest.h>

namespace {

const std::string kNotFound = " : ファイルがみつかりません。";
// An argument that would clear a terminal's screen if written as it stands.
const std::string kHostileArgument = "n\033[2Jx";
const std::string kShownName = "\"N\xEF\xBF\xBD[2JX.*\"";  // U+FFFD for the escape
const std::string kRawName = "\"N\033[2JX.*\"";
// The note on standard error, its control bytes made visible in every mode.
const std::string kNote = "tevo: n\xEF\xBF\xBD[2Jx: nothing matches";

TEST(ConsoleModes, PipesAndTerminals) {
    struct Case {
        const char* label;
        bool terminal;
        std::vector<std::string> options;
        std::map<std::string, std::string> env;
        std::string out;  // on a terminal: everything it received
        std::string err = {};
    };
    const std::vector<Case> cases = {
        {"pipe", false, {}, {}, kShownName + kNotFound + "\n"},
        {"pipe raw",
         false,
         {"--console=raw"},
         {},
         kRawName + kNotFound + "\033[m\n",
         "\033[>1h\033[>5h\033[>1l\033[>5l"},
        {"pipe ansi", false, {"--console=ansi"}, {}, kShownName + kNotFound + "\033[m\n", "\033[?25l\033[?25h"},
        {"terminal",
         true,
         {},
         {{"TERM", "xterm"}, {"NO_COLOR", ""}},
         "\033[?25l" + kShownName + kNotFound + "\033[m\r\n\033[?25h"},
        {"terminal NO_COLOR",
         true,
         {},
         {{"TERM", "xterm"}, {"NO_COLOR", "1"}},
         "\033[?25l" + kShownName + kNotFound + "\r\n\033[?25h"},
        {"terminal TERM=dumb", true, {}, {{"TERM", "dumb"}, {"NO_COLOR", ""}}, kShownName + kNotFound + "\r\n"},
        {"terminal NO_COLOR ansi",
         true,
         {"--console=ansi"},
         {{"TERM", "dumb"}, {"NO_COLOR", "1"}},
         "\033[?25l" + kShownName + kNotFound + "\033[m\r\n\033[?25h"},
        {"terminal raw",
         true,
         {"--console=raw"},
         {{"TERM", "xterm"}},
         "\033[>1h\033[>5h" + kRawName + kNotFound + "\033[m\r\n\033[>1l\033[>5l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        e2e::Sandbox box;
        std::vector<std::string> args = c.options;
        args.push_back("--monitor=off");  // no note that there is no display
        args.push_back(kHostileArgument);
        e2e::RunResult r = c.terminal ? cli::runOnTerminal(box, args, c.env) : box.tevo(args);
        // Nothing was found: the note comes as it happens (with raw, after
        // the program's own bytes), the count last, after the console is
        // given back.
        EXPECT_EQ(r.exitCode, 2);
        const bool raw = !c.options.empty() && c.options[0] == "--console=raw";
        std::string shown = c.out;
        if (c.terminal) {
            const std::string showCursor = "\033[?25h";
            const bool before = !raw && shown.ends_with(showCursor);
            shown.insert(before ? shown.size() - showCursor.size() : shown.size(), kNote + "\r\n");
        }
        EXPECT_EQ(r.out, c.terminal ? shown + "tevo: 0 shown, 1 failed\r\n" : c.out);
        std::string errors = c.err;
        const bool ansi = errors.ends_with("\033[?25h");
        errors.insert(ansi ? errors.size() - 6 : errors.size(), kNote + "\n");
        EXPECT_EQ(r.err, c.terminal ? "" : errors + "tevo: 0 shown, 1 failed\n");
    }
}

TEST(ConsoleModes, BannerIntoAPipe) {
    e2e::Sandbox box;
    const std::string title = "PC-9801“Vantrell，Osmida”\n";
    EXPECT_EQ(box.tevo({}).out.find(title), 0u);
    EXPECT_EQ(box.tevo({"--console=ansi"}).out.find("PC-9801“\033[36mVantrell\033[m，\033[33mOsmida\033[m”\n"), 0u);
}

TEST(ConsoleModes, StandardOutputComesBeforeTheNoteAboutIt) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", std::string(16, '\0'));
    box.writeFile("taken", "a file where the PNG directory should be");
    e2e::RunResult r = cli::runMerged(box, {"--png=taken", "a.tg2", "\xff", "a.tg2"});
    EXPECT_EQ(r.exitCode, 2);
    std::size_t first = r.out.find("\"A.TG2\"\n");
    std::size_t failure = r.out.find("tevo: cannot write taken/A.TG2.png: ");
    std::size_t note = r.out.find(": has no Shift-JIS form; ignored\n");
    std::size_t second = r.out.find("\"A.TG2\"\n", first + 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_LT(first, failure);
    EXPECT_LT(failure, note);
    EXPECT_LT(note, second);
}

}  // namespace
