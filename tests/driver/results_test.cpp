// Honest results: no output lost in silence (PNG names, --no-clobber), exit
// codes that tell the truth, directories as arguments, and what scripts read
// (--json, --list).
#include "support/cli.h"
#include "support/builders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A TG2 picture: a literal byte, then nothing (the rest of its screen as it was).
std::string tg2(char first) { return std::string(1, '\x01') + first; }
std::string sample(const std::string& name) { return e2e::readHostFile(e2e::sourcePath("samples/" + name)); }

// The last line, without its line feed.
std::string lastLine(const std::string& text) {
    // Just one line feed is dropped, so "a\nb\n" gives "b". Text with no other line feed comes
    // back whole.
    std::string line = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
    std::size_t feed = line.rfind('\n');
    return feed == std::string::npos ? line : line.substr(feed + 1);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PngNames, EveryPictureKeepsItsOwnPng) {
    e2e::Sandbox box;
    box.writeFile("LOGO.ASK", sample("LINES.ASK"));
    box.writeFile("LOGO.TG2", tg2('\x11'));
    box.writeFile("my logo.tg2", tg2('\x22'));
    box.writeFile("one/SAME.TG2", tg2('\x33'));
    box.writeFile("two/SAME.TG2", tg2('\x44'));
    for (const char* archive : {"A.FLK", "B.FLK"}) {
        box.writeFile(archive, testkit::packArchive({{"EMBLEM.TG2", tg2(archive[0])}}, testkit::Order::Little));
    }
    e2e::RunResult r =
        box.tevo({"--png=out", "logo.*", "my logo.tg2", "a.flk", "b.flk", "one/same.tg2", "two/same.tg2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* png : {"LOGO.ASK.png", "LOGO.TG2.png", "my logo.tg2.png", "A.FLK/EMBLEM.TG2.png",
                            "B.FLK/EMBLEM.TG2.png", "SAME.TG2.png", "SAME.TG2~2.png"}) {
        EXPECT_TRUE(box.exists(std::string("out/") + png)) << png;
    }
    EXPECT_NE(box.readFile("out/A.FLK/EMBLEM.TG2.png"), box.readFile("out/B.FLK/EMBLEM.TG2.png"));
    EXPECT_NE(box.readFile("out/SAME.TG2.png"), box.readFile("out/SAME.TG2~2.png"));
    EXPECT_EQ(r.err,
              "tevo: out/SAME.TG2.png was written earlier in this run; this picture goes to out/SAME.TG2~2.png\n");
}

TEST(PngNames, NoClobberKeepsWhatWasThereBeforeTheRun) {
    e2e::Sandbox box;
    box.writeFile("A.TG2", tg2('\x11'));
    box.writeFile("X.FLK",
                  testkit::packArchive({{"M.TG2", tg2('\x22')}, {"N.TG2", tg2('\x33')}}, testkit::Order::Little));
    box.writeFile("out/A.TG2.png", "an earlier PNG");
    box.writeFile("A.RGB", "an earlier palette");
    box.writeFile("M.TG2", "an earlier member");
    e2e::RunResult r = box.tevo({"--no-clobber", "--png=out", "-R", "a.tg2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(box.readFile("out/A.TG2.png"), "an earlier PNG");
    EXPECT_EQ(box.readFile("A.RGB"), "an earlier palette");
    EXPECT_EQ(r.err,
              "tevo: kept A.RGB, which was there before the run (--no-clobber)\n"
              "tevo: kept out/A.TG2.png, which was there before the run (--no-clobber)\n");
    r = box.tevo({"--no-clobber", "-X", "x.flk"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(box.readFile("M.TG2"), "an earlier member");
    EXPECT_EQ(box.readFile("N.TG2"), testkit::filled(tg2('\x33')));  // the walk goes on
    EXPECT_EQ(r.err, "tevo: kept M.TG2, which was there before the run (--no-clobber)\n");
    // Without it, a new run replaces them.
    EXPECT_EQ(box.tevo({"--png=out", "-R", "a.tg2"}).exitCode, 0);
    EXPECT_NE(box.readFile("out/A.TG2.png"), "an earlier PNG");
    EXPECT_NE(box.readFile("A.RGB"), "an earlier palette");

    // A big rerun names the first few, then counts them all in the last line.
    box.makeDirectory("many");
    for (int i = 0; i < 9; ++i) box.writeFile("many/P" + std::to_string(i) + ".TG2", tg2('\x11'));
    ASSERT_EQ(box.tevo({"--png=again", "many"}).exitCode, 0);
    r = box.tevo({"--no-clobber", "--png=again", "many"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> notes;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) notes.push_back(line);
    ASSERT_EQ(notes.size(), 7u) << r.err;
    EXPECT_EQ(notes[4], "tevo: kept again/P4.TG2.png, which was there before the run (--no-clobber)");
    EXPECT_EQ(notes[5], "tevo: kept more files that were there before the run; the last line counts them");
    EXPECT_EQ(notes[6], "tevo: 9 shown, 9 kept (--no-clobber), 0 failed");
}

// Each failure of one file or member: the run goes on, ends with 2, and the
// last line on standard error counts the pictures.
TEST(ExitCodes, EveryFailureIsTold) {
    struct Case {
        const char* label;
        std::vector<std::string> args;  // GOOD.TG2 follows them; options hold for it too
        std::string err;                // a part of standard error besides the count
        std::string count;
    };
    const std::vector<Case> cases = {
        {"missing file", {"nosuch.ask"}, "", "1 shown, 1 failed"},
        {"not a picture", {"bad.ask"}, "", "1 shown, 1 failed"},
        {"archive cut short", {"short.flk"}, "", "1 shown, 1 failed"},
        {"extraction", {"-X", "x.flk"}, "", "1 shown, 0 extracted, 1 failed"},
        {"palette file", {"-R", "p.tg2"}, "", "1 shown, 1 failed"},
        {"PNG", {"--png=taken", "p.tg2"}, "tevo: cannot write taken/P.TG2.png: ", "0 shown, 2 failed"},
        {"saver not found",
         {"-Enosuchsaver", "p.tg2"},
         "tevo: cannot start the saver nosuchsaver: No such file or directory\n",
         "0 shown, 2 failed"},
        {"saver fails",
         {"-Efalse", "p.tg2"},
         "tevo: the saver false ended with status 1 for P.MAG\n",
         "0 shown, 2 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        e2e::Sandbox box;
        box.writeFile("GOOD.TG2", tg2('\x11'));
        box.writeFile("P.TG2", tg2('\x22'));
        box.writeFile("BAD.ASK", "no picture at all");
        box.writeFile("SHORT.FLK", std::string(100, 'x'));
        box.writeFile("X.FLK", testkit::packArchive({{"M.TG2", tg2('\x33')}}, testkit::Order::Little));
        box.makeDirectory("M.TG2");  // the member's name is taken by a directory
        box.makeDirectory("P.RGB");
        box.writeFile("taken", "a file where a directory should be");
        std::vector<std::string> args = c.args;
        args.push_back("good.tg2");
        e2e::RunResult r = box.tevo(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        EXPECT_EQ(lastLine(r.err), "tevo: " + c.count) << r.err;
    }
    // All well: 0 and no count; Ctrl-C stays 1, with the count of what failed before it.
    e2e::Sandbox box;
    box.writeFile("GOOD.TG2", tg2('\x11'));
    e2e::RunResult r = box.tevo({"good.tg2", "-R"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    e2e::RunOptions ctrlC;
    ctrlC.input = "\x03";
    r = box.tevo({"-K", "nosuch", "good.tg2", "good.tg2"}, ctrlC);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(lastLine(r.err), "tevo: 0 shown, 1 failed");
}

// Names sort without regard to case: a.tg2 comes before B.TG2, though in byte order B would be
// first. With --recursive a directory's own files come before its subdirectories, so C and E
// precede D from sub/deeper, and zz follows last. Hidden directories and notes.txt are left out.
TEST(DirectoryArguments, SortedAndWithRecursiveDepthFirst) {
    e2e::Sandbox box;
    for (const char* name : {"pics/B.TG2", "pics/a.tg2", "pics/notes.txt", "pics/zz/Z.TG2", "pics/sub/C.TG2",
                             "pics/sub/deeper/D.TG2", "pics/.hidden/H.TG2", "pics/sub/E.TG2"}) {
        box.writeFile(name, tg2('\x11'));
    }
    // If the link were followed, C, E and D would be listed twice in the recursive run.
    ASSERT_EQ(symlink("sub", box.path("pics/link").c_str()), 0);  // never walked: no loops
    e2e::RunResult r = box.tevo({"pics"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(e2e::nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.TG2"}));
    r = box.tevo({"--recursive", "PICS/"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(e2e::nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.TG2", "C.TG2", "E.TG2", "D.TG2", "Z.TG2"}));
    // A pattern still passes directories over.
    r = box.tevo({"pic*"});
    // The pattern matches nothing but the directory, so no file is found and the run counts as
    // failed.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(e2e::nameLines(r.out).empty());
}

// The argument's own search comes first: a folder of its name is entered
// only when the argument has no wildcard and the search finds no file.
TEST(DirectoryArguments, TheSearchComesBeforeTheFolder) {
    struct Case {
        std::vector<std::string> files;
        std::string argument;
        std::vector<std::string> shown;
        int exitCode = 0;
    };
    const std::vector<Case> cases = {
        {{"PIC.TG2", "PIC.FLK", "pic/IN.TG2"}, "pic", {"PIC.FLK", "PIC.TG2"}},
        {{"pic/IN.TG2"}, "pic", {"IN.TG2"}},
        {{"PIC.TG2", "pic/IN.TG2"}, "pic/", {"IN.TG2"}},
        {{"PIC.DOC", "pic/IN.TG2"}, "pic", {}, 2},  // a file answers: passed over, the folder is not entered
        {{"pic/IN.TG2"}, "pi?", {}, 2},             // a pattern never enters a folder
        {{"pic.ask/IN.TG2"}, "pic.ask", {"IN.TG2"}},
    };
    for (const Case& c : cases) {
        e2e::Sandbox box;
        for (const std::string& name : c.files) {
            box.writeFile(name, name.ends_with(".FLK")
                                    ? testkit::packArchive({{"M.TG2", tg2('\x11')}}, testkit::Order::Little)
                                    : tg2('\x11'));
        }
        e2e::RunResult r = box.tevo({c.argument});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.argument << "\n" << r.out << r.err;
        EXPECT_EQ(e2e::nameLines(r.out), c.shown) << c.argument;
    }
}

// A folder the walk cannot read is named on standard error and counted as
// failed, and the walk goes on, as find does. Run as a normal user (root
// reads every folder).
TEST(DirectoryArguments, AnUnreadableFolderIsNamedAndCounted) {
    e2e::Sandbox box;
    for (const char* name : {"pics/A.TG2", "pics/locked/L.TG2", "pics/ok/B.TG2"}) box.writeFile(name, tg2('\x11'));
    box.giveToNormalUser();
    chmod(box.path("pics/locked").c_str(), 0);
    e2e::RunOptions asUser;
    asUser.asNormalUser = true;
    e2e::RunResult r = box.tevo({"--recursive", "pics"}, asUser);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_EQ(e2e::nameLines(r.out), (std::vector<std::string>{"A.TG2", "B.TG2"}));
    EXPECT_TRUE(contains(r.err, "tevo: pics/locked: Permission denied\n")) << r.err;
    EXPECT_EQ(lastLine(r.err), "tevo: 2 shown, 1 failed");
    chmod(box.path("pics/locked").c_str(), 0755);
}

std::vector<nlohmann::json> jsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    // parse throws on a line that is not JSON, so stray text on standard output fails the test.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(Json, OneObjectForEachFileAndMember) {
    e2e::Sandbox box;
    box.writeFile("BUNDLE.FLK", sample("BUNDLE.FLK"));
    box.makeDirectory("Pics/sub");
    box.writeFile("Pics/sub/Lines.ask", sample("LINES.ASK"));
    box.writeFile("BAD.ASK", "no picture");
    e2e::RunResult r = box.tevo({"--json", "-R", "--png=out", "bundle.flk", "bad.ask", "nosuch", "PICS/SUB/lines.ask"});
    EXPECT_EQ(r.exitCode, 2);
    std::vector<nlohmann::json> lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    for (const nlohmann::json& line : lines) EXPECT_EQ(line["version"], 2);
    // The members (READ.ME is passed over), then the archive itself: the
    // archive is the path, the member inside it.
    EXPECT_EQ(lines[0]["path"], "BUNDLE.FLK");
    EXPECT_EQ(lines[0]["inside"], "EMBLEM.ASK");
    EXPECT_EQ(lines[0]["shown"], "EMBLEM.ASK");
    EXPECT_EQ(lines[0]["type"], "-PD3-");
    EXPECT_EQ(lines[0]["outputs"], nlohmann::json({"EMBLEM.RGB", "out/BUNDLE.FLK/EMBLEM.ASK.png"}));
    EXPECT_EQ(lines[2]["inside"], "NIGHT.TG2");
    EXPECT_EQ(lines[3], nlohmann::json::parse(
                            R"({"version":2,"path":"BUNDLE.FLK","shown":"BUNDLE.FLK","kind":"archive","outputs":[]})"));
    EXPECT_EQ(lines[4]["path"], "BAD.ASK");
    EXPECT_EQ(lines[4]["drawn"], false);
    EXPECT_EQ(lines[4]["failure"], "ＡＳＫファイルでないか、現在未サポートのファイルです。");
    EXPECT_EQ(lines[4]["error"], "not-a-picture");
    EXPECT_TRUE(lines[4]["outputs"].empty());
    // Not found: the argument as given, and the name the message showed.
    EXPECT_EQ(lines[5]["path"], "nosuch");
    EXPECT_EQ(lines[5]["shown"], "NOSUCH.*");
    EXPECT_EQ(lines[5]["error"], "not-found");
    EXPECT_TRUE(lines[5]["kind"].is_null());
    EXPECT_TRUE(contains(lines[5]["failure"], "ファイルがみつかりません"));
    // Every failure has its English note, naming the file.
    EXPECT_NE(r.err.find("tevo: BAD.ASK: not an ASK picture (unknown header)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tevo: nosuch: nothing matches\n"), std::string::npos) << r.err;
    // The last picture, against the machine file it left.
    const nlohmann::json& last = lines[6];
    // The host path as it exists, each directory in its own case.
    EXPECT_EQ(last["path"], "Pics/sub/Lines.ask");
    EXPECT_EQ(last["shown"], "LINES.ASK");
    EXPECT_EQ(last["kind"], "ask");
    EXPECT_EQ(last["type"], "-PD2-");
    EXPECT_EQ(last["drawn"], true);
    EXPECT_EQ(last["width"], 480);
    EXPECT_EQ(last["height"], 320);
    EXPECT_EQ(last["left"], 80);
    EXPECT_EQ(last["top"], 40);
    EXPECT_EQ(last["outputs"], nlohmann::json({"LINES.RGB", "out/Lines.ask.png"}));
    EXPECT_EQ(last.count("error"), 0u);
    std::string registers = box.paletteRegisters();
    ASSERT_EQ(last["palette"].size(), 16u);
    for (int i = 0; i < 16; ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(last["palette"][i][k], static_cast<int>(registers[3 * i + k])) << i;
    }
    EXPECT_EQ(lastLine(r.err), "tevo: 4 shown, 2 failed");
}

TEST(List, MembersWithTheirPlacesAndNothingTouched) {
    e2e::Sandbox box;
    box.writeFile("BUNDLE.FLK", sample("BUNDLE.FLK"));
    box.writeFile("P.TG2", tg2('\x11'));
    e2e::RunResult r = box.tevo({"--list", "-R", "-X", "--png=out", "bundle.flk", "p.tg2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "BUNDLE.FLK/EMBLEM.ASK\t512\t4496\task\n"
              "BUNDLE.FLK/READ.ME\t5008\t272\tother\n"
              "BUNDLE.FLK/BARS.ASK\t5280\t1312\task\n"
              "BUNDLE.FLK/NIGHT.TG2\t6592\t10928\ttg2\n"
              "P.TG2\t0\t2\ttg2\n");
    EXPECT_FALSE(box.exists("machine.vm"));
    EXPECT_FALSE(box.exists("out"));
    EXPECT_FALSE(box.exists("EMBLEM.ASK"));
    r = box.tevo({"--list", "--json", "bundle.flk"});
    std::vector<nlohmann::json> lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], nlohmann::json::parse(R"({"version":2,"path":"BUNDLE.FLK","inside":"READ.ME",
                                                   "shown":"READ.ME","offset":5008,"length":272,"kind":"other"})"));
    // The text and the JSON agree on the host's case.
    box.makeDirectory("Games");
    box.writeFile("Games/Bundle.flk", sample("BUNDLE.FLK"));
    r = box.tevo({"--list", "GAMES/bundle.FLK"});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Games/Bundle.flk/EMBLEM.ASK\t512\t4496\task");
    r = box.tevo({"--list", "--json", "GAMES/bundle.FLK"});
    EXPECT_EQ(jsonLines(r.out)[0]["path"], "Games/Bundle.flk");
}

}  // namespace

namespace {

// One English note a failure, naming the host path, a container's path and
// the path inside it for a member; the program's own text as before.
TEST(Notes, NameEveryFailureInEnglish) {
    e2e::Sandbox box;
    box.makeDirectory("pics");
    box.writeFile("pics/FAKE.ASK", "hello");
    box.writeFile("pics/CUT.FLK", sample("BUNDLE.FLK").substr(0, 2000));
    box.writeFile("pics/Bundle.flk", sample("BUNDLE.FLK"));
    box.makeDirectory("EMBLEM.ASK");  // where -X would put the first member
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> notes;
    } cases[] = {
        {{"nosuch.ask", "pics/FAKE.ASK"},
         {"tevo: nosuch.ask: no such file", "tevo: pics/FAKE.ASK: not an ASK picture (unknown header)",
          "tevo: 0 shown, 2 failed"}},
        {{"PICS/cut.flk"},
         {"tevo: pics/CUT.FLK:EMBLEM.ASK: cut short", "tevo: pics/CUT.FLK:BARS.ASK: cut short",
          "tevo: pics/CUT.FLK:NIGHT.TG2: cut short", "tevo: 0 shown, 3 failed"}},
        {{"-X", "pics/bundle.flk"},
         {"tevo: pics/Bundle.flk:EMBLEM.ASK: cannot create EMBLEM.ASK: Is a directory", "tevo: 0 extracted, 1 failed"}},
        {{"-X", "nope*.flk"}, {"tevo: nope*.flk: nothing matches", "tevo: 0 extracted, 1 failed"}},
    };
    for (const auto& c : cases) {
        const e2e::RunResult r = box.tevo(c.args);
        EXPECT_EQ(r.exitCode, 2);
        std::vector<std::string> notes;
        std::istringstream in(r.err);
        for (std::string line; std::getline(in, line);) notes.push_back(line);
        EXPECT_EQ(notes, c.notes) << c.args.back();
    }
    // --json: the code beside the program's message.
    const e2e::RunResult json = box.tevo({"--json", "-X", "pics/bundle.flk"});
    const std::vector<nlohmann::json> lines = jsonLines(json.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["error"], "write-failed");
    EXPECT_TRUE(contains(lines[0]["failure"], "ライトオープンエラーです"));
}

}  // namespace

namespace {

// --recursive --png mirrors the tree below a directory argument (its own
// name left out); files named directly, and two directories named, keep
// the names of one folder with ~2 and a note.
TEST(PngNames, RecursiveRunsMirrorTheTree) {
    e2e::Sandbox box;
    for (const char* dir : {"games/Game1", "games/game2/extra"}) box.makeDirectory(dir);
    box.writeFile("games/Game1/CG01.ASK", sample("LINES.ASK"));
    box.writeFile("games/game2/CG01.ASK", sample("LINES.ASK"));
    box.writeFile("games/game2/extra/Bundle.flk", sample("BUNDLE.FLK"));
    box.writeFile("games/TOP.TG2", sample("PORTRAIT.TG2"));
    e2e::RunResult r = box.tevo({"--recursive", "--png=out", "GAMES"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* png : {"out/TOP.TG2.png", "out/Game1/CG01.ASK.png", "out/game2/CG01.ASK.png",
                            "out/game2/extra/Bundle.flk/EMBLEM.ASK.png", "out/game2/extra/Bundle.flk/NIGHT.TG2.png"}) {
        EXPECT_TRUE(box.exists(png)) << png;
    }
    EXPECT_FALSE(box.exists("out/CG01.ASK.png"));

    r = box.tevo({"--png=flat", "games/game1/", "games/game2/"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(box.exists("flat/CG01.ASK.png"));
    EXPECT_TRUE(box.exists("flat/CG01.ASK~2.png"));
    EXPECT_NE(r.err.find("this picture goes to flat/CG01.ASK~2.png"), std::string::npos) << r.err;
}

}  // namespace
