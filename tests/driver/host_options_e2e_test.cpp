// Host options as Linux tools take them: an unknown one stops the run before
// anything is touched, "--" ends the options, --version and --help anywhere.
#include "support/cli.h"
#include "messages.h"

#include <gtest/gtest.h>

namespace {

const std::string kTg2(16, '\0');

TEST(HostOptions, UnknownOrMalformedStopsBeforeAnything) {
    struct Case {
        std::string argument;
        std::string said;  // a part of standard error
    };
    for (const Case& c : std::vector<Case>{
             {"--pgn=out", "tevo: --pgn=out: unknown option; did you mean --png?\n"},
             {"--PNG=out", "did you mean --png?"},
             {"--consle=raw", "did you mean --console?"},
             {"--vers", "did you mean --version?"},
             {"--frobnicate", "tevo: --frobnicate: unknown option (see tevo --help)\n"},
             {"--hires=yes", "tevo: --hires=yes: expected --hires without a value\n"},
             {"--console=plain", "--console=raw or --console=ansi"},
             {"--png", "--png=DIR"},
         }) {
        SCOPED_TRACE(c.argument);
        e2e::Sandbox box;
        box.writeFile("pic.tg2", kTg2);
        // Options that would write before the bad one is reached, and a file after it.
        e2e::RunResult r = box.tevo({"-R", "--png=out", c.argument, "pic.tg2", "--version"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_FALSE(box.exists("machine.vm"));
        EXPECT_FALSE(box.exists("out"));
        EXPECT_FALSE(box.exists("PIC.RGB"));
    }
}

TEST(HostOptions, DoubleDashEndsTheOptions) {
    e2e::Sandbox box;
    for (const char* name : {"-K.TG2", "--PNG=X.TG2", "/I.TG2", "A.TG2"}) box.writeFile(name, kTg2);
    e2e::RunResult r = box.tevo({"--console=raw", "-R", "a.tg2", "--", "-k.tg2", "--png=x.tg2", "--", "-h"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    // -R before "--" holds; after it nothing is an option: no key wait, no
    // PNG, no usage text; "--" and "-h" are names that match nothing.
    EXPECT_EQ(e2e::nameLines(r.out), (std::vector<std::string>{"A.TG2", "-K.TG2", "--PNG=X.TG2"}));
    EXPECT_NE(r.out.find("\"--.*\" : "), std::string::npos);
    EXPECT_NE(r.out.find("\"-H.*\" : "), std::string::npos);
    EXPECT_TRUE(box.exists("-K.RGB"));
    EXPECT_FALSE(box.exists("X.TG2"));

    // An absolute path after "--" that looks like an option ("/I") is a file too.
    r = box.tevo({"--console=raw", "--", box.dir() + "/I.TG2", "/i.tg2"});
    EXPECT_EQ(e2e::nameLines(r.out), std::vector<std::string>{"I.TG2"});
    EXPECT_NE(r.out.find("\"/I.TG2\" : "), std::string::npos);
}

TEST(HostOptions, HelpAndVersionWhereverTheyStand) {
    e2e::Sandbox box;
    box.writeFile("pic.tg2", kTg2);
    e2e::RunResult help = box.tevo({"pic.tg2", "--help", "-K"});
    EXPECT_EQ(help.exitCode, 0);
    // The usage text of the program, then the host options in English.
    std::size_t usage = help.out.find("\tUsage : TEVO [Option]");
    std::size_t hostOptions = help.out.find("\nHost options:\n  ");
    ASSERT_NE(usage, std::string::npos);
    ASSERT_NE(hostOptions, std::string::npos);
    EXPECT_LT(usage, hostOptions);
    for (const char* part : {"--png=DIR", "--console=raw|ansi", "\nExit status:\n", "man tevo"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    EXPECT_FALSE(box.exists("machine.vm"));
    // -H keeps the usage text, with one English line pointing at the rest.
    e2e::RunResult usageOnly = box.tevo({"-H"});
    EXPECT_EQ(usageOnly.out, help.out.substr(0, hostOptions) +
                                 "In English: tevo --help (the host options and exit codes), man tevo (everything).\n");

    for (const char* program : {"magdsave", "tevo-monitor"}) {
        SCOPED_TRACE(program);
        e2e::RunResult version = box.run(program, {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, std::string(program) + " " + TEVO_VERSION + "\n");
        e2e::RunResult programHelp = box.run(program, {"--help"});
        EXPECT_EQ(programHelp.exitCode, 0);
        EXPECT_EQ(programHelp.out.find(std::string("Usage: ") + program), 0u);
        EXPECT_NE(programHelp.out.find("--version"), std::string::npos);
    }
    EXPECT_EQ(box.run("magdsave", {"-s0,0,7,0", "--version", "X.MAG"}).exitCode, 0);
    EXPECT_FALSE(box.exists("X.MAG"));
}

// Parallel scripts: --machine=memory gives each run a machine of its own,
// so none is refused and no machine file is made; -M and -E, whose saver
// reads a machine file, are refused at start; --machine=FILE names one.
TEST(HostOptions, MachineInMemoryForParallelScripts) {
    e2e::Sandbox box;
    box.makeDirectory("pics");
    for (int i = 0; i < 12; ++i) box.writeFile("pics/P" + std::to_string(i) + ".TG2", kTg2);
    testkit::Options o;
    o.argv = {"sh", "-c", "ls pics/*.TG2 | xargs -P4 -n1 \"$0\" --machine=memory --png=out", e2e::binPath("tevo")};
    o.env = e2e::childEnvironment(box.machineFile());
    o.workingDirectory = box.dir();
    const testkit::Result parallel = testkit::run(o);
    EXPECT_EQ(parallel.exitCode, 0) << parallel.err;
    EXPECT_EQ(parallel.err, "");
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(box.exists("out/P" + std::to_string(i) + ".TG2.png")) << i;
    EXPECT_FALSE(box.exists("machine.vm"));

    for (const char* saver : {"-M", "-Emag", "/m"}) {
        const e2e::RunResult refused = box.tevo({"--machine=memory", saver, "pics/P0.TG2"});
        EXPECT_EQ(refused.exitCode, 1) << saver;
        EXPECT_NE(refused.err.find("--machine=memory keeps none; give --machine=FILE instead"), std::string::npos)
            << refused.err;
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_EQ(box.tevo({"--machine=" + box.path("own.vm"), "pics/P0.TG2"}).exitCode, 0);
    EXPECT_EQ(box.readFile("own.vm").size(), 139264u);
    EXPECT_FALSE(box.exists("machine.vm"));
    EXPECT_EQ(box.tevo({"--machine=", "pics/P0.TG2"}).exitCode, 1);
}

}  // namespace
