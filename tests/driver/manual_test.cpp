// The manual pages: they render without a warning, say what --help says,
// and are installed with the bash completion.
#include "support/cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kPrograms = {"tevo", "magdsave", "tevo-monitor", "tevo-pack", "tevo-view"};

std::string manPage(const std::string& program) { return std::string(TEVO_BIN_DIR) + "/../man/" + program + ".1"; }

// A shell command's standard output (its standard error joined to it).
std::string shell(const std::string& command, int* status = nullptr) {
    std::FILE* p = popen((command + " 2>&1").c_str(), "r");
    // status stays untouched here, so callers start it at -1 and a shell that could not be started
    // does not pass for success.
    if (!p) return {};
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    // pclose gives a wait status, not the exit code: exit 1 arrives as 256 on Linux. Compare it
    // with 0 only.
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

// Joins the words with single blanks, so that line breaks and indents, which differ between groff
// and --help, do not count: "a\n   b" becomes "a b".
std::string squeezed(const std::string& text) {
    std::istringstream in(text);
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

// The sections of a text, by title: a line "TITLE" (a manual page) or
// "Title:" (--help) at the start of a line, up to the next such line.
std::map<std::string, std::string> sections(const std::string& text, bool help) {
    std::map<std::string, std::string> found;
    std::string title, body;
    std::istringstream in(text);
    // Files the body under the title read before it. Text ahead of the first heading has no title
    // and is dropped.
    auto close = [&] {
        if (!title.empty()) found[title] = squeezed(body);
        body.clear();
    };
    for (std::string line; std::getline(in, line);) {
        // Any unindented line of a manual page counts, its header and footer too; those entries do
        // no harm, since only titles from --help are looked up.
        bool heading = !line.empty() && line[0] != ' ' && (!help || line.back() == ':');
        if (!heading) {
            body += line + "\n";
            continue;
        }
        close();
        title = help ? line.substr(0, line.size() - 1) : line;
        // Both kinds of title meet in upper case: "Exit status:" is stored as "EXIT STATUS".
        for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // No heading follows the last section, so it is stored here.
    close();
    return found;
}

TEST(Manual, RendersWithoutWarnings) {
    for (const std::string& program : kPrograms) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(fs::exists(manPage(program)));
        int status = -1;
        // As man shows it on a UTF-8 terminal: tevo(1) lists the program's
        // Japanese messages.
        EXPECT_EQ(shell("groff -man -ww -z -Tutf8 " + manPage(program), &status), "");
        EXPECT_EQ(status, 0);
    }
    // The desktop's pieces, in section 7.
    const std::string overview = std::string(TEVO_BIN_DIR) + "/../man/tevo-desktop.7";
    int status = -1;
    EXPECT_EQ(shell("groff -man -ww -z -Tutf8 " + overview, &status), "");
    EXPECT_EQ(status, 0);
    // tevo(1) names every program and the overview.
    const std::string tevo = shell("(groff -man -Tascii -P-cbou " + manPage("tevo") + " 2>/dev/null)");
    const std::string seeAlso = tevo.substr(tevo.find("SEE ALSO"));
    for (const char* page : {"magdsave(1)", "tevo-monitor(1)", "tevo-view(1)", "tevo-pack(1)", "tevo-desktop(7)"}) {
        EXPECT_NE(seeAlso.find(page), std::string::npos) << page;
    }
}

// Every section that --help shows is the manual page's section, word for word.
TEST(Manual, SaysWhatHelpSays) {
    for (const std::string& program : kPrograms) {
        SCOPED_TRACE(program);
        e2e::Sandbox box;
        e2e::RunResult help = box.run(program, {"--help"});
        ASSERT_EQ(help.exitCode, 0);
        std::string english = help.out.substr(help.out.find("\n\n") + 1);
        std::string manualLine = "\nThe manual: man " + program + "\n";
        ASSERT_TRUE(help.out.ends_with(manualLine)) << help.out;
        ASSERT_NE(english.find(manualLine), std::string::npos) << english;
        english = english.substr(0, english.find(manualLine));

        // ASCII, so that hyphens stay hyphens; the Japanese of MESSAGES
        // (no --help section) has no glyphs there.
        std::string page = shell("(groff -man -Tascii -P-cbou -rLL=300n " + manPage(program) + " 2>/dev/null)");
        std::map<std::string, std::string> manual = sections(page, false);
        std::map<std::string, std::string> shown = sections(english, true);
        EXPECT_GE(shown.size(), 2u);
        for (const auto& [title, body] : shown) {
            ASSERT_TRUE(manual.count(title)) << title;
            EXPECT_EQ(body, manual[title]) << title;
        }
    }
    EXPECT_TRUE(sections(e2e::Sandbox().tevo({"--help"}).out, true).count("HOST OPTIONS"));
}

TEST(Manual, InstalledWithTheCompletion) {
    e2e::Sandbox box;
    std::string prefix = box.path("prefix");
    int status = -1;
    std::string log = shell("cmake --install " + std::string(TEVO_BIN_DIR) + "/.. --prefix " + prefix, &status);
    ASSERT_EQ(status, 0) << log;
    for (const std::string& program : kPrograms) {
        SCOPED_TRACE(program);
        EXPECT_TRUE(fs::exists(prefix + "/bin/" + program));
        EXPECT_EQ(e2e::readHostFile(prefix + "/share/man/man1/" + program + ".1"), e2e::readHostFile(manPage(program)));
        EXPECT_TRUE(fs::exists(prefix + "/share/bash-completion/completions/" + program));
    }
    EXPECT_TRUE(fs::exists(prefix + "/share/man/man7/tevo-desktop.7"));
    // After a partial build (./scripts/demo.sh) the install stops before
    // copying anything, with a sentence: its check runs first.
    const std::string build = std::string(TEVO_BIN_DIR) + "/..";
    const std::string script = e2e::readHostFile(build + "/cmake_install.cmake");
    EXPECT_LT(script.find("install_check.cmake"), script.find("file(INSTALL")) << "the check runs first";
    std::string refused = shell(
        "cmake -DTEVO_INSTALL_CHECK_EXTRA=" + box.path("not-built") + " -P " + build + "/install_check.cmake", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(squeezed(refused).find("Nothing was installed: " + box.path("not-built") + " is not built yet"),
              std::string::npos)
        << refused;
    EXPECT_NE(squeezed(refused).find("Build everything first"), std::string::npos) << refused;
    // Completing in bash: host options and their words, "--" ends them;
    // tevo-pack's commands, each command's options, and its kinds of file.
    auto complete = [&](const std::string& line) {
        std::string program = line.substr(0, line.find(' '));
        std::string function = "_" + program;
        for (char& c : function) c = c == '-' ? '_' : c;
        std::string completion = prefix + "/share/bash-completion/completions/" + program;
        std::string script = "cd " + box.dir() + " && source " + completion + " && COMP_LINE='" + line +
                             "' && COMP_POINT=${#COMP_LINE} && read -ra COMP_WORDS <<<\"$COMP_LINE\" && "
                             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && compopt() { :; } && " +
                             function + "; echo \"${COMPREPLY[*]}\"";
        return shell("bash -c '" + std::string([&] {
                         std::string quoted;
                         for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
                         return quoted;
                     }()) +
                     "'");
    };
    box.writeFile("--pics.tg2", "");
    EXPECT_EQ(complete("tevo --pn"), "--png=\n");
    EXPECT_EQ(complete("tevo --console=a"), "ansi\n");
    EXPECT_EQ(complete("tevo -- --pi"), "--pics.tg2\n");

    box.writeFile("pic.PNG", "");
    box.writeFile("pic.txt", "");
    box.writeFile("READ.ME", "");
    box.makeDirectory("picdir");
    const struct {
        const char* line;
        const char* words;
    } packCases[] = {
        {"tevo-pack ex", "extract"},
        {"tevo-pack --v", "--version"},
        {"tevo-pack encode --", "--at= --like= --to="},
        {"tevo-pack encode --to=p", "pd1 pd2 pd3"},
        {"tevo-pack add A.FLK B --a", "--as="},
        {"tevo-pack list --a", ""},
        {"tevo-pack encode pic", "pic.PNG picdir"},
        {"tevo-pack create B.FLK RE", "READ.ME"},
    };
    for (const auto& c : packCases) {
        std::string got = complete(c.line);
        std::istringstream in(got);
        std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
        std::sort(words.begin(), words.end());
        std::string joined;  // sorted: bash lists names in no fixed order
        for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
        EXPECT_EQ(joined, c.words) << c.line;
    }
}

}  // namespace
