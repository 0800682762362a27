// The bash completion as a user meets it: a real interactive bash on a
// terminal, keys typed, the line and the lists it shows read back.
#include "support/e2e.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

class Bash {
public:
    explicit Bash(const e2e::Sandbox& box) : process_(options(box)) {
        process_.write("PS1='$ '; bind 'set bell-style none'; source " + std::string(TEVO_BIN_DIR) +
                       "/../completion/tevo; echo READY\n");
        EXPECT_NE(process_.readUntil("READY\r\n$ "), "");
    }
    ~Bash() { process_.stop(); }

    // Types keys and reads what the terminal shows until it holds until.
    std::string type(const std::string& keys, const std::string& until) {
        process_.write(keys);
        std::string shown = process_.readUntil(until);
        seen_ += shown;
        return shown;
    }
    // Clears the line (Ctrl-U) and waits for bash to echo nothing more.
    void clearLine() {
        process_.write("\025echo CLEARED\n");
        process_.readUntil("CLEARED\r\n$ ");
    }
    const std::string& seen() const { return seen_; }

private:
    static testkit::Options options(const e2e::Sandbox& box) {
        testkit::Options o;
        o.argv = {"bash", "--norc", "--noprofile", "-i"};
        o.terminal = true;
        o.terminalRows = 24;
        o.terminalColumns = 200;
        o.workingDirectory = box.dir();
        o.env = {{"TERM", "dumb"}, {"HISTFILE", "/dev/null"}, {"INPUTRC", "/dev/null"}};
        return o;
    }
    testkit::Process process_;
    std::string seen_;
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> found{std::istream_iterator<std::string>(in), {}};
    std::sort(found.begin(), found.end());
    return found;
}

// The list bash shows after a second Tab: the line between the typed line
// and the prompt that repeats it.
std::vector<std::string> listed(const std::string& shown, const std::string& line) {
    std::size_t start = shown.find("\r\n");
    std::size_t end = shown.rfind("$ " + line);
    if (start == std::string::npos || end == std::string::npos || end < start) return {};
    return words(shown.substr(start, end - start));
}

}  // namespace

// A value after "=" completes from the option's own words, and nothing is
// escaped on the way: no "--monitor\=".
TEST(Completion, CompletesValuesInARealBash) {
    e2e::Sandbox box;
    box.makeDirectory("outdir");
    Bash bash(box);

    EXPECT_NE(bash.type("tevo --moni\t", "--monitor="), "");
    EXPECT_EQ(listed(bash.type("\t\t", "\r\n$ tevo --monitor="), "tevo --monitor="),
              (std::vector<std::string>{"auto", "off"}));
    // The line is redrawn after the list: only the rest is echoed.
    EXPECT_EQ(bash.type("o\t", "off "), "off ");
    bash.clearLine();

    EXPECT_NE(bash.type("tevo --view=\t", "--view=terminal"), "");
    const std::string view = bash.type("\t\t", "\r\n$ tevo --view=terminal");
    const std::vector<std::string> views = listed(view, "tevo --view=terminal");
    EXPECT_EQ(views, (std::vector<std::string>{"terminal", "terminal:kitty", "terminal:sixels", "terminal:symbols"}));
    EXPECT_EQ(bash.type(":si\t", "xels "), ":sixels ");
    bash.clearLine();

    EXPECT_NE(bash.type("tevo --png=ou\t", "--png=outdir/"), "");
    bash.clearLine();
    EXPECT_NE(bash.type("tevo-monitor --term\t", "--terminal"), "");
    bash.clearLine();
    EXPECT_EQ(bash.seen().find("\\="), std::string::npos) << bash.seen();
    EXPECT_EQ(bash.seen().find("\\:"), std::string::npos) << bash.seen();

    // Every view offered is one tevo takes.
    for (const std::string& v : views) {
        EXPECT_EQ(box.tevo({"--view=" + v, "--version"}).exitCode, 0) << v;
    }
    if (HasFailure()) ADD_FAILURE() << bash.seen();
}
