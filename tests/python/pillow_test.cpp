// The Pillow plug-in in Debian's Python with Debian's Pillow, as a script
// uses it: every sample and archive member opens with tevo's --png pixels
// and palette, TG2 is taken only by its name or when asked for, a saved
// picture is what tevo then draws, and hostile files raise errors.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/process.h"

namespace {

// Samples come from the source tree as byte strings; the tests write copies into their sandbox,
// often under other names, so the committed files are not touched.
std::string sample(const std::string& name) { return e2e::readHostFile(e2e::sourcePath("samples/" + name)); }

// The single pictures, without the archive. writeSamplesAndPngs copies from this list but draws
// from a longer one of its own, and the scripts name the samples again, so a new sample has to be
// added in each place.
const char* const kPictures[] = {"GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2"};

// What every script starts with: the plug-in, and same(a, b), which says
// how two images differ ("" when they have the same indices and palette).
const std::string kPrelude = R"(
import io, os, sys
import PIL.Image
import tevo.pillow

def same(a, b):
    if (a.mode, a.size) != (b.mode, b.size):
        return f"{a.mode} {a.size} against {b.mode} {b.size}"
    if a.tobytes() != b.tobytes():
        return "the pixels differ"
    if a.getpalette()[:48] != b.getpalette()[:48]:
        return "the palettes differ"
    return ""
)";

// Runs the script in Debian's Python with the package of the build tree
// (args its sys.argv[1:]); its standard output and error together.
testkit::Result python(const e2e::Sandbox& box, const std::string& script,
                       const std::vector<std::pair<std::string, std::string>>& env = {},
                       const std::vector<std::string>& args = {}) {
    // A second call in the same sandbox overwrites script.py. Python counts the prelude's lines
    // too, so a traceback's positions lie thirteen lines further down than in the test's own text.
    box.writeFile("script.py", kPrelude + script);
    testkit::Options o;
    o.argv = {TEVO_PYTHON, "script.py"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    // The scripts use bare names such as LINES.ASK and out/LINES.ASK.png, which resolve because
    // Python runs in the directory the tests and tevo wrote them to.
    o.workingDirectory = box.dir();
    // With standard error merged in, a failed assertion's traceback is in r.out, which the tests
    // print as their message. It also means that a mere warning breaks a comparison with "ok\n".
    o.errorsWithOutput = true;
    o.env.emplace_back("PYTHONPATH", TEVO_PYTHON_PACKAGE_DIR);
    // Importing the package would otherwise leave __pycache__ directories beside its modules, in
    // the build tree or in the installed copy.
    o.env.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
    // A sanitized library in a Python that is not: the runtimes first, and
    // no report of the interpreter's own memory at its exit.
    if (*TEVO_SANITIZER_PRELOAD) {
        o.env.emplace_back("LD_PRELOAD", TEVO_SANITIZER_PRELOAD);
        o.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    }
    // The caller's variables come after the defaults. InstalledPackageFindsItsLibrary depends on
    // this order: its own PYTHONPATH has to win over the build tree's, set above.
    for (const auto& [name, value] : env) o.env.emplace_back(name, value);
    // Two minutes, because a single run can be long: HostileFilesRaiseErrors opens each of its
    // inputs in three ways and then as an archive, within one process.
    o.timeoutMs = 120000;
    return testkit::run(o);
}

// Each sample in a run of its own on a fresh screen, and the archive.
void writeSamplesAndPngs(const e2e::Sandbox& box) {
    for (const char* name : kPictures) box.writeFile(name, sample(name));
    box.writeFile("BUNDLE.FLK", sample("BUNDLE.FLK"));
    for (const char* name : {"GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2", "BUNDLE.FLK"}) {
        // The screen outlives a tevo run in the sandbox, so it is reset before each file;
        // otherwise a picture smaller than the screen could show up with remains of the one
        // before. A failed ASSERT leaves just this helper, not the calling test, whose script then
        // stops at the missing PNG.
        ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);
        // The PNGs land at out/NAME.png, and those of archive members at
        // out/BUNDLE.FLK/MEMBER.png. The scripts build these paths themselves, so the option's
        // value and their strings must change together.
        const e2e::RunResult run = box.tevo({"--monitor=off", "--png=out", name});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
}

TEST(Pillow, SamplesAndMembersAreTheirTevoPngs) {
    e2e::Sandbox box;
    writeSamplesAndPngs(box);
    // Palettes are compared as 48 bytes, 16 colours of three components. The identity holds
    // components of 4 bits, and c * 17 widens them: 15 becomes 255. The identity is checked both
    // ways, written as text and parsed back, against the chunk in tevo's PNG. The archive's
    // offsets follow from the lengths: 512 + 4496 = 5008, + 272 = 5280, + 1312 = 6592.
    const testkit::Result r = python(box, R"(
expected = {
    "GRADIENT.ASK": ("ASK", "PD1", 0, 0, (640, 400)),
    "LINES.ASK": ("ASK", "PD2", 80, 40, (480, 320)),
    "TESTCARD.ASK": ("ASK", "NK", 0, 0, (640, 400)),
    "PORTRAIT.TG2": ("TG2", "TG2", 0, 0, (320, 400)),
}
for name, (format, variant, left, top, size) in expected.items():
    with PIL.Image.open(name) as im:
        assert len(im.getpalette()) == 48, name
        identity = im.info["tevo"]
        got = (im.format, identity["variant"], identity["left"], identity["top"], im.size, identity["name"])
        assert got == (format, variant, left, top, size, name), (name, got)
        assert [c * 17 for colour in identity["palette"] for c in colour] == im.getpalette(), name
        png = PIL.Image.open("out/" + name + ".png")
        difference = same(im, png)
        assert difference == "", (name, difference)
        # One record: tevo's PNG chunk is this identity's text form.
        assert tevo.pillow.identity_text(identity) == png.info["tevo:identity"], name
        assert tevo.pillow.parse_identity(png.info["tevo:identity"]) == identity, name
names = []
for member in tevo.pillow.iter_archive("BUNDLE.FLK"):
    names.append((member.name, member.kind, member.offset, member.length, len(member.data)))
    if member.kind == "other":
        assert member.image is None and member.error is None
        continue
    assert member.image.info["tevo"]["name"] == member.name
    png = PIL.Image.open("out/BUNDLE.FLK/" + member.name + ".png")
    difference = same(member.image, png)
    assert difference == "", (member.name, difference)
    assert tevo.pillow.identity_text(member.image.info["tevo"]) == png.info["tevo:identity"], member.name
assert names == [("EMBLEM.ASK", "ask", 512, 4496, 4496), ("READ.ME", "other", 5008, 272, 272),
                 ("BARS.ASK", "ask", 5280, 1312, 1312), ("NIGHT.TG2", "tg2", 6592, 10928, 10928)], names
with open("BUNDLE.FLK", "rb") as f:
    assert [m.name for m in tevo.pillow.iter_archive(f)][3] == "NIGHT.TG2"
print("ok")
)");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The script prints ok as its last statement, so the exact match shows that it ran to the end
    // and that nothing else was written to either stream.
    EXPECT_EQ(r.out, "ok\n");
}

// A TG2 file has no signature: its name or formats=["TG2"] decides, and the
// plug-in takes nothing from the formats that have one.
TEST(Pillow, Tg2IsTakenByItsNameOrWhenAskedFor) {
    e2e::Sandbox box;
    writeSamplesAndPngs(box);
    // The same TG2 bytes under three names: two that differ from the usual spelling in case alone,
    // which must still count as TG2, and one whose extension says nothing.
    for (const char* name : {"portrait.tg2", "PORTRAIT.Tg2", "PORTRAIT.BIN"})
        box.writeFile(name, sample("PORTRAIT.TG2"));
    // ASK data under a neutral name must be found by its signature.
    box.writeFile("LINES.BIN", sample("LINES.ASK"));
    // ASK data under a TG2 name: the table expects TG2, so here the name outweighs the signature.
    box.writeFile("LINES.TG2", sample("LINES.ASK"));
    // An expected None stands for UnidentifiedImageError. A BytesIO has no name, so it is TG2 just
    // when asked for, while an open file carries its name and is taken by it. The formats may be a
    // list or a tuple, in either case. With ["TG2", "PNG"] even a PNG opens as TG2, since an
    // explicit request leaves nothing to tell the two apart before PNG's turn. im.load() is inside
    // the try so that the pixels are decoded too.
    const testkit::Result r = python(box, R"(
tg2 = open("PORTRAIT.TG2", "rb").read()
cases = [
    ("portrait.tg2", None, "TG2"),
    ("PORTRAIT.Tg2", None, "TG2"),
    ("PORTRAIT.BIN", None, None),
    ("PORTRAIT.BIN", ["TG2"], "TG2"),
    ("PORTRAIT.BIN", ("tg2", "PNG"), "TG2"),
    ("PORTRAIT.TG2", ["ASK"], None),
    (io.BytesIO(tg2), None, None),
    (io.BytesIO(tg2), ["TG2"], "TG2"),
    (open("portrait.tg2", "rb"), None, "TG2"),
    ("LINES.BIN", None, "ASK"),
    ("LINES.TG2", None, "TG2"),
    ("out/LINES.ASK.png", None, "PNG"),
    ("out/LINES.ASK.png", ["TG2", "PNG"], "TG2"),
]
for source, formats, expected in cases:
    try:
        with PIL.Image.open(source, formats=formats) as im:
            got = im.format
            im.load()
    except PIL.UnidentifiedImageError:
        got = None
    assert got == expected, (source, formats, got)
with PIL.Image.open("PORTRAIT.BIN", formats=["TG2"]) as im:
    assert same(im, PIL.Image.open("out/PORTRAIT.TG2.png")) == ""
    assert im.info["tevo"]["name"] == "PORTRAIT.BIN"
print("ok")
)");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "ok\n");
}

// What Pillow saves is what tevo then draws: every sample unchanged, and an
// edit at its place.
TEST(Pillow, SavedPicturesAreWhatTevoDraws) {
    // Three stages share the sandbox: Python saves into saved/, tevo draws those files into
    // again/, and a second script compares them with the PNGs in out/ made from the untouched
    // samples.
    e2e::Sandbox box;
    writeSamplesAndPngs(box);
    // Four ways for a saved file to get its variant and place: from the opened ASK, from the text
    // chunk of tevo's PNG, from the defaults once that chunk is deleted, and from save options,
    // which override the picture's own PD2 at 80,40.
    const testkit::Result saved = python(box, R"(
os.mkdir("saved")
for name in ["GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2"]:
    PIL.Image.open(name).save("saved/" + name)
im = PIL.Image.open("LINES.ASK")
im.putpixel((3, 2), 15)
im.save("saved/EDITED.ASK")
png = PIL.Image.open("out/LINES.ASK.png")
png.putpixel((3, 2), 15)
png.save("saved/FROMPNG.ASK")          # the identity of tevo's PNG
del png.info["tevo:identity"]
png.save("saved/PLAIN.ASK")            # none: PD1 at 0,0
im = PIL.Image.open("LINES.ASK")
im.save("saved/MOVED.ASK", variant="PD3", left=16, top=8)
im.save("saved/LINES.png", pnginfo=tevo.pillow.png_info(im))
assert PIL.Image.open("saved/LINES.png").info["tevo:identity"] == PIL.Image.open("out/LINES.ASK.png").info["tevo:identity"]
for name in ["EDITED.ASK", "FROMPNG.ASK", "PLAIN.ASK", "MOVED.ASK"]:
    identity = PIL.Image.open("saved/" + name).info["tevo"]
    print(name, identity["variant"], identity["left"], identity["top"])
)");
    ASSERT_EQ(saved.exitCode, 0) << saved.out;
    EXPECT_EQ(saved.out, "EDITED.ASK PD2 80 40\nFROMPNG.ASK PD2 80 40\nPLAIN.ASK PD1 0 0\nMOVED.ASK PD3 16 8\n");
    // PLAIN.ASK and MOVED.ASK are not drawn again; their variant and place were checked in the
    // output above.
    for (const char* name :
         {"GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2", "EDITED.ASK", "FROMPNG.ASK"}) {
        ASSERT_EQ(box.tevo({"-C"}).exitCode, 0);
        // The PNG is named after the file without its directory: saved/EDITED.ASK gives
        // again/EDITED.ASK.png.
        const e2e::RunResult run = box.tevo({"--monitor=off", "--png=again", std::string("saved/") + name});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    // An indexed image has one byte a pixel, row by row, so the edit at x 3, y 2 of a picture 480
    // wide is byte 2 * 480 + 3 = 963. It must be the sole difference from the unedited PNG, which
    // also shows that nothing else was recoded.
    const testkit::Result compared = python(box, R"(
for name in ["GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2"]:
    difference = same(PIL.Image.open("again/" + name + ".png"), PIL.Image.open("out/" + name + ".png"))
    assert difference == "", (name, difference)
lines = PIL.Image.open("out/LINES.ASK.png")
for name in ["EDITED.ASK", "FROMPNG.ASK"]:
    edited = PIL.Image.open("again/" + name + ".png")
    changed = [i for i, (a, b) in enumerate(zip(edited.tobytes(), lines.tobytes())) if a != b]
    assert changed == [2 * 480 + 3] and edited.getpixel((3, 2)) == 15, (name, changed)
print("ok")
)");
    EXPECT_EQ(compared.exitCode, 0) << compared.out;
    EXPECT_EQ(compared.out, "ok\n");
}

// A PNG's identity in any kind of text chunk (as Qt's writer and other
// editors keep it): saved as .ASK, the bytes tevo-pack encode writes of that
// PNG; a malformed one is refused as tevo-pack refuses it, not ignored.
TEST(Pillow, PngIdentityFromEveryKindOfTextChunk) {
    e2e::Sandbox box;
    writeSamplesAndPngs(box);
    // rechunked walks the PNG after its 8-byte signature. A chunk takes 12 + length bytes: length,
    // type, data and CRC. The identity chunk is rebuilt in the asked kind with a new CRC over type
    // and data, without which a reader would reject it; others are copied as they are. The kinds
    // have the names that packtest::withIdentityChunk takes. The string is raw, so Python and not
    // C++ interprets the \0 escapes. The malformed identity is the right one with a single space
    // added. sys.argv[1] is the path of tevo-pack.
    const testkit::Result r = python(box, R"(
import struct, subprocess, zlib

def rechunked(png, kind, text):
    out, at = png[:8], 8
    while at < len(png):
        length, = struct.unpack(">I", png[at:at + 4])
        chunk_type, data = png[at + 4:at + 8], png[at + 8:at + 8 + length]
        whole, at = png[at:at + 12 + length], at + 12 + length
        if chunk_type != b"tEXt" or not data.startswith(b"tevo:identity\0"):
            out += whole
            continue
        key, body = b"tevo:identity\0", text.encode("ascii")
        chunk_type, data = {
            "tEXt": (b"tEXt", key + body),
            "zTXt": (b"zTXt", key + b"\0" + zlib.compress(body)),
            "iTXt": (b"iTXt", key + b"\0\0en\0Kennung\0" + body),
            "iTXt compressed": (b"iTXt", key + b"\1\0\0\0" + zlib.compress(body)),
        }[kind]
        out += struct.pack(">I", len(data)) + chunk_type + data + struct.pack(">I", zlib.crc32(chunk_type + data))
    return out

png = open("out/LINES.ASK.png", "rb").read()
identity = PIL.Image.open("out/LINES.ASK.png").info["tevo:identity"]
for kind in ["tEXt", "zTXt", "iTXt", "iTXt compressed"]:
    open("IN.png", "wb").write(rechunked(png, kind, identity))
    subprocess.run([sys.argv[1], "encode", "IN.png", "PACKED.ASK"], check=True, stdout=subprocess.DEVNULL)
    PIL.Image.open("IN.png").save("SAVED.ASK")
    assert open("SAVED.ASK", "rb").read() == open("PACKED.ASK", "rb").read(), kind
    assert PIL.Image.open("SAVED.ASK").info["tevo"]["variant"] == "PD2", kind
    open("IN.png", "wb").write(rechunked(png, kind, identity + " "))
    try:
        PIL.Image.open("IN.png").save("BAD.ASK")
        raise AssertionError(kind + ": saved with a malformed identity")
    except ValueError as error:
        assert "the picture identity is malformed: name is missing" in str(error), (kind, str(error))
    assert not os.path.exists("BAD.ASK"), kind
print("ok")
)",
                                     {}, {e2e::binPath("tevo-pack")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "ok\n");
}

TEST(Pillow, SavesThatCannotBeCodedSayWhyAndLeaveNoFileOrTheOldOne) {
    e2e::Sandbox box;
    writeSamplesAndPngs(box);
    // Each case breaks one rule. The components 1, 2, 3 are not multiples of 17; index 16 is one
    // past the last of 16 colours; 480 x 320 is not the TG2 size; and variant NK is asked for
    // while the picture still carries its place 80,40, which is refused rather than silently moved
    // to 0,0.
    const testkit::Result r = python(box, R"(
lines = PIL.Image.open("LINES.ASK")
lines.load()
off_grid = lines.copy()
off_grid.putpalette(bytes([1, 2, 3]) * 16)
seventeen = lines.copy()
seventeen.putpixel((0, 0), 16)
cases = [
    ("RGB.ASK", lines.convert("RGB"), "cannot save mode RGB"),
    ("GRID.ASK", off_grid, "palette entry 0, #010203, is not on the 4-bit grid"),
    ("LINES.TG2", lines, "a TG2 picture is 320 x 400 at 0,0, not 480 x 320"),
    ("COLOURS.ASK", seventeen, "the pixel at 0,0 has colour 16"),
    ("NK.ASK", lines, "an NK picture is drawn at 0,0, not at 80,40"),
]
for name, im, message in cases:
    options = {"variant": "NK"} if name == "NK.ASK" else {}
    try:
        im.save(name, **options)
        raise AssertionError(name + " was saved")
    except ValueError as error:
        assert message in str(error), (name, str(error))
    assert not os.path.exists(name), name
    # Over a file already there: im.save would have emptied it (Pillow opens
    # the file before the plug-in sees the picture); tevo.pillow.save keeps it.
    with open(name, "wb") as f:
        f.write(b"the old file")
    try:
        tevo.pillow.save(im, name, **options)
        raise AssertionError(name + " was saved")
    except ValueError as error:
        assert message in str(error), (name, str(error))
    assert open(name, "rb").read() == b"the old file", name
    os.remove(name)
# Saved, it is what im.save writes, put in place whole: a replaced file's
# mode kept, a link replaced and its target untouched, nothing left beside.
lines.save("PLAIN.ASK")
for name in ["OLD.ASK", "LINK.ASK", "NEW.ASK"]:
    if name == "OLD.ASK":
        open(name, "wb").write(b"old")
        os.chmod(name, 0o640)
    if name == "LINK.ASK":
        open("TARGET", "wb").write(b"target")
        os.symlink("TARGET", name)
    tevo.pillow.save(lines, name)
    assert open(name, "rb").read() == open("PLAIN.ASK", "rb").read(), name
assert os.stat("OLD.ASK").st_mode & 0o777 == 0o640
assert not os.path.islink("LINK.ASK") and open("TARGET", "rb").read() == b"target"
assert not [n for n in os.listdir(".") if n.startswith(".")], os.listdir(".")
for path, error_type, message in [("nowhere/X.ASK", OSError, "No such file or directory"),
                                  ("LINES.BMP", ValueError, "writes .ASK and .TG2 files")]:
    try:
        tevo.pillow.save(lines, path)
        raise AssertionError(path + " was saved")
    except error_type as error:
        assert message in str(error), (path, str(error))
print("ok")
)");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "ok\n");
}

// The fuzz corpus and every sample cut short, each opened as both kinds
// and as an archive: errors of Pillow's kinds, never a crash.
TEST(Pillow, HostileFilesRaiseErrors) {
    e2e::Sandbox box;
    // The samples are cut at about 60 evenly spaced lengths: 6000 bytes give steps of 100, so
    // prefixes of 0 to 5900 bytes, never the whole file. max(1, ...) keeps the step from being 0,
    // which range refuses, for files under 60 bytes. An exception of another kind ends the script
    // with a traceback, and for archives even a ValueError does.
    const testkit::Result r = python(box, R"(
import glob
files = sorted(glob.glob(")" TEVO_SOURCE_DIR R"(/fuzz/corpus/*/*"))
samples = [os.path.join(")" TEVO_SOURCE_DIR R"(", "samples", n)
           for n in ["GRADIENT.ASK", "LINES.ASK", "TESTCARD.ASK", "PORTRAIT.TG2", "BUNDLE.FLK"]]
inputs = [open(f, "rb").read() for f in files]
for s in samples:
    data = open(s, "rb").read()
    inputs += [data[:n] for n in range(0, len(data), max(1, len(data) // 60))]
opened = failed = 0
for data in inputs:
    for formats in (["ASK"], ["TG2"], None):
        try:
            with PIL.Image.open(io.BytesIO(data), formats=formats) as im:
                im.load()
                opened += 1
        except (PIL.UnidentifiedImageError, OSError, ValueError):
            failed += 1
    try:
        for member in tevo.pillow.iter_archive(io.BytesIO(data)):
            if member.image:
                member.image.load()
    except OSError:
        failed += 1
print("ok", len(files) > 30, opened > 100, failed > 100)
)");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The three counts guard against an empty success: a corpus path that matches nothing, or a
    // plug-in that refuses or accepts everything, would raise no error in the loops.
    EXPECT_EQ(r.out, "ok True True True\n");
}

// Installed by cmake --install, the package finds the installed library
// by its path relative to itself, under any prefix and DESTDIR.
TEST(Pillow, InstalledPackageFindsItsLibrary) {
    e2e::Sandbox box;
    box.writeFile("LINES.ASK", sample("LINES.ASK"));
    // Two layouts: a prefix inside the sandbox, where the package goes below the versioned Python
    // directory, and /usr staged through DESTDIR, where it goes to lib/python3. packageDir has to
    // follow the install rules.
    const struct {
        std::string prefix;
        std::string destdir;
        std::string packageDir;
    } installs[] = {
        {box.path("prefix"), "", box.path("prefix/lib/python" TEVO_PYTHON_VERSION "/dist-packages")},
        {"/usr", box.path("root"), box.path("root/usr/lib/python3/dist-packages")},
    };
    for (const auto& install : installs) {
        SCOPED_TRACE(install.prefix);
        // The library and the package are separate components; the package needs both under the
        // same prefix to find its library.
        for (const char* component : {"libtevo", "python"}) {
            testkit::Options o;
            o.argv = {"cmake", "--install", TEVO_BUILD_DIR, "--prefix", install.prefix, "--component", component};
            // For the /usr case this sends the files to root/usr in the sandbox. Without it the
            // test would install into the host's own /usr.
            if (!install.destdir.empty()) o.env.emplace_back("DESTDIR", install.destdir);
            o.errorsWithOutput = true;
            const testkit::Result r = testkit::run(o);
            ASSERT_EQ(r.exitCode, 0) << r.out;
        }
        // The script prints whether the loaded library lies inside the sandbox, which would be
        // False for the build tree's. Both paths go through realpath, so a symbolic link on the
        // way to the sandbox does not spoil the prefix comparison.
        const testkit::Result r = python(box,
                                         R"(
print(os.path.realpath(tevo._library._lib._name).startswith(os.path.realpath(")" +
                                             box.dir() + R"(")),
      PIL.Image.open("LINES.ASK").size)
)",
                                         {{"PYTHONPATH", install.packageDir}});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // The size shows that the installed library was not merely found but also decodes a
        // picture.
        EXPECT_EQ(r.out, "True (480, 320)\n");
    }
}

}  // namespace
