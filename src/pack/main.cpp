// tevo-pack: PNG pictures into .ASK and .TG2 files, and .FLK archives built,
// listed, changed and taken apart. Exit code 0 when done, 1 when an input
// was refused or a file could not be written (nothing then changed), 2 for
// a usage error.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "decode/tg2.h"
#include "host/host_file.h"
#include "host/host_text.h"
#include "host/nearest_word.h"
#include "host/sjis.h"
#include "image/image_drive.h"
#include "image/image_put.h"
#include "pack/archive.h"
#include "pack/edit.h"
#include "output/png_encode.h"
#include "pack/host_write.h"
#include "pack/png_input.h"
#include "pages/tevo_pack_page.h"

namespace {

// Returns the exit code 2 so that a command can complain and leave in one return statement. The
// usage text goes to stderr here, while --help sends it to stdout.
int usageError(const std::string& text) {
    std::fprintf(stderr, "tevo-pack: %s\n%s", text.c_str(), tevo_pack_page::kUsage);
    return 2;
}

// Returns the exit code 1. Helpers that return its value have therefore already said what went
// wrong, and their callers just pass on a 1 without a second message.
int failure(const std::string& subject, const std::string& why) {
    std::fprintf(stderr, "tevo-pack: %s: %s\n", subject.c_str(), why.c_str());
    return 1;
}

// The sentence tevo says for an output it could not write.
int writeFailure(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "tevo-pack: cannot write %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

// What parseArguments found. The Given flags tell an option with an empty value, such as --as=,
// from one that was not given at all, which the string alone could not.
struct Arguments {
    std::vector<std::string> operands;
    std::string to, at, as, like;
    bool toGiven = false, atGiven = false, asGiven = false, likeGiven = false;
    bool raw = false, tg2 = false;  // flags without a value
};

// Options may stand anywhere after the command; "--" ends them.
int parseArguments(int argc, char** argv, const std::vector<std::string>& allowed, Arguments& a) {
    bool options = true;
    // argv[0] is the program and argv[1] the command, so the arguments begin at 2.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        // A lone "-" is an operand, being shorter than two characters. After "--" everything is,
        // so a file whose name begins with a dash can still be given.
        if (!options || arg.size() < 2 || arg[0] != '-') {
            a.operands.push_back(arg);
            continue;
        }
        if ((arg == "--raw" || arg == "--tg2")) {
            // A flag that exists but that this command does not list is refused like an unknown
            // one: list --raw is a usage error, create --raw is not.
            bool flag = false;
            for (const std::string& k : allowed) flag = flag || k == arg;
            if (!flag) return usageError("unknown option " + arg);
            (arg == "--raw" ? a.raw : a.tg2) = true;
            continue;
        }
        // The first '=' splits the argument, so a value may hold more of them: --as=A=B gives the
        // key --as and the value A=B. Without any '=', find returns npos and substr yields the
        // whole argument as the key, which lets the message below tell a known option that lacks
        // its value from an unknown one.
        const std::size_t eq = arg.find('=');
        const std::string key = arg.substr(0, eq);
        bool known = false;
        for (const std::string& k : allowed) known = known || k == key;
        if (!known || eq == std::string::npos) {
            return usageError(known ? key + " needs a value (" + key + "=...)" : "unknown option " + arg);
        }
        const std::string value = arg.substr(eq + 1);
        // An option given twice keeps its last value. A new option with a value needs a line here
        // as well as a place in its command's allowed list in main; with the list alone it would
        // be accepted and dropped.
        if (key == "--to") a.to = value, a.toGiven = true;
        if (key == "--at") a.at = value, a.atGiven = true;
        if (key == "--as") a.as = value, a.asGiven = true;
        if (key == "--like") a.like = value, a.likeGiven = true;
    }
    return 0;
}

// Only the text is raised to upper case, so suffix must be given in upper case: "title.ask"
// matches ".ASK", but nothing with a letter there would match ".ask". The cast to unsigned char is
// needed because toupper is undefined for negative values, which bytes from 80h up may be as plain
// char.
bool endsWithCaseBlind(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
    }
    return true;
}

// Looks for the eight-byte PNG signature, so the content decides and not the file's name. The
// length is tested first to keep memcmp inside a shorter file.
bool isPngBytes(const pack::Bytes& bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1A\n", 8) == 0;
}

// The archive is built completely in memory before path is touched, so a refusal by buildArchive
// leaves whatever is at path as it was. The two steps fail with different sentences: one blames
// the members, the other the writing.
int writeArchive(const std::string& path, const std::vector<pack::ArchiveMember>& members) {
    pack::Bytes file;
    std::string why;
    if (pack::buildArchive(members, file, why) != 0) return failure(path, why + "; nothing was written");
    if (pack::writeHostFile(path, file, why) != 0) return writeFailure(path, why);
    return 0;
}

// A file as a new member: its bytes and its 8.3 name (or the one given).
int memberFromFile(const std::string& path, const std::string* asName, pack::ArchiveMember& member) {
    // The name is settled before the file is read, so a file with an unusable name is refused
    // without reading its contents.
    std::string why;
    if (pack::archiveName(asName ? *asName : path, member.name, why) != 0) {
        return failure(
            asName ? *asName : path,
            why + (asName
                       ? ""
                       : "; rename the file, or add it under such a name with tevo-pack add ARCHIVE FILE --as=NAME"));
    }
    if (pack::readHostFile(path, member.data, why) != 0) return failure(path, why);
    return 0;
}

// Where the Shift-JIS bytes cannot be converted they are returned unchanged, so messages and file
// names still have something to show instead of an empty string.
std::string hostName(const std::string& sjis) {
    bool ok = false;
    std::string host = sjisToHost(sjis, &ok);
    return ok ? host : sjis;
}

// A name from an archive as the terminal may show it: control bytes as '?'.
std::string shownSafely(const std::string& sjis) {
    // The replacement runs on the converted text, one byte for one, so the length stays the same.
    // Bytes from 80h up pass, as they may belong to a multibyte character.
    std::string text = hostName(sjis);
    for (char& c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return text;
}

// Why a file read as an archive is none, or "": a picture or other file
// whose first bytes make a directory of names no archive has.
std::string notAnArchive(const pack::Bytes& file, const std::vector<pack::ArchiveMember>& members) {
    // Called after readArchive has already accepted the bytes. The signatures are tried before the
    // names because they give the more helpful reason; a file shorter than a signature simply does
    // not match it.
    const auto begins = [&](const char* magic, std::size_t n) {
        return file.size() >= n && std::memcmp(file.data(), magic, n) == 0;
    };
    if (begins("-PD1-", 5) || begins("-PD2-", 5) || begins("-PD3-", 5) || begins("NK", 2))
        return "it is an ASK picture";
    if (isPngBytes(file)) return "it is a PNG file";
    for (const pack::ArchiveMember& m : members) {
        for (char c : m.name) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b == 0x7F) return "its directory holds names no archive has";
        }
    }
    return "";
}

// Gives back the raw file beside the members because add and unpack need both: add passes them to
// putMember together, and unpack stores the file unchanged for a later repack. Nonzero means that
// the message has been printed.
int readArchiveChecked(const std::string& path, pack::Bytes& file, std::vector<pack::ArchiveMember>& members) {
    std::string why;
    if (pack::readHostFile(path, file, why) != 0) return failure(path, why);
    if (pack::readArchive(file, members, why) != 0) return failure(path, "it is not a .FLK archive: " + why);
    why = notAnArchive(file, members);
    if (!why.empty()) return failure(path, "it is not a .FLK archive: " + why);
    return 0;
}

// For commands that need the members alone; the raw bytes are dropped on return.
int readArchiveFile(const std::string& path, std::vector<pack::ArchiveMember>& members) {
    pack::Bytes file;
    return readArchiveChecked(path, file, members);
}

// Notes go to stderr, which leaves stdout to the result line of the command.
void printRepackNotes(const pack::RepackResult& result, const std::string& archive) {
    for (const std::string& note : result.notes)
        std::fprintf(stderr, "tevo-pack: %s: note: %s\n", archive.c_str(), note.c_str());
}

// A Refusal has two parts: why it was refused and, where there is one, what the user can do about
// it. The second gets a line of its own, and none when it is empty.
int refusalFailure(const std::string& subject, const pack::Refusal& refusal) {
    std::fprintf(stderr, "tevo-pack: %s: %s\n", subject.c_str(), refusal.why.c_str());
    if (!refusal.fix.empty()) std::fprintf(stderr, "%s\n", refusal.fix.c_str());
    return 1;
}

// A file as a repack input: a PNG (by its signature) with its identity, or bytes.
int inputFromFile(const std::string& path, const std::string& name, pack::RepackInput& input) {
    // Exactly one form is filled in: a PNG is decoded into input.png and its raw bytes are
    // dropped, while any other file goes into input.bytes. A PNG without identity text is accepted
    // with hasIdentity not set, leaving the caller to decide whether it needs one; identity text
    // that does not parse refuses the file.
    std::string why;
    pack::Bytes bytes;
    if (pack::readHostFile(path, bytes, why) != 0) return failure(path, why);
    input.name = name;
    input.file = path;
    if (!isPngBytes(bytes)) {
        input.bytes = std::move(bytes);
        return 0;
    }
    input.isPng = true;
    if (pack::readPngBytes(bytes.data(), bytes.size(), input.png, why) != 0) return failure(path, why);
    if (!input.png.identityText.empty()) {
        if (parseIdentity(input.png.identityText, input.identity, why) != 0) return failure(path, why);
        input.hasIdentity = true;
    }
    return 0;
}

// Operand 0 is the archive to write and the others become members in the order given. All of them
// are read and checked before writeArchive runs, so one refused file means that no archive is
// written.
int create(const Arguments& a) {
    if (a.operands.size() < 2) return usageError("create takes OUT.FLK and at least one FILE");
    std::vector<pack::ArchiveMember> members;
    for (std::size_t i = 1; i < a.operands.size(); ++i) {
        pack::ArchiveMember m;
        if (memberFromFile(a.operands[i], nullptr, m) != 0) return 1;
        PictureKind kind;
        // An empty why means no objection. The order of the conditions matters: kind has no value
        // until pictureKindOfName has returned true, so notAPicture may be reached only behind it.
        // Members whose names are not those of pictures, and all members under --raw, go in
        // unexamined.
        const std::string why = !a.raw && pack::pictureKindOfName(m.name, kind) ? pack::notAPicture(m.data, kind) : "";
        if (!why.empty()) {
            return failure(a.operands[i], "it cannot be the member " + hostName(m.name) + ": " + why +
                                              ", and tevo would fail on it; nothing was written (--raw adds its "
                                              "bytes as they are, or encode a PNG with tevo-pack encode first)");
        }
        members.push_back(std::move(m));
    }
    if (writeArchive(a.operands[0], members) != 0) return 1;
    std::printf("%s: %zu member%s\n", a.operands[0].c_str(), members.size(), members.size() == 1 ? "" : "s");
    return 0;
}

int list(const Arguments& a) {
    if (a.operands.size() != 1) return usageError("list takes ARCHIVE");
    std::vector<pack::ArchiveMember> members;
    pack::Bytes file;
    if (readArchiveChecked(a.operands[0], file, members) != 0) return 1;
    // One line a member, in directory order: its name, its offset and the size of its data.
    for (const pack::ArchiveMember& m : members) {
        std::printf("%-12s %8ld %8zu\n", shownSafely(pack::memberShownName(m)).c_str(), m.offset, m.data.size());
    }
    return 0;
}

// The member a name given on the command line names, or -1.
long findMember(const std::vector<pack::ArchiveMember>& members, const std::string& name) {
    // The wanted name takes the form the archive's names are compared in, Shift-JIS and upper
    // case, so "title.ask" finds TITLE.ASK. A name without a Shift-JIS form leaves ok false, which
    // keeps the loop from running at all. If several members share a name, the first one is
    // returned.
    bool ok = false;
    const std::string wanted = upperCaseDosText(hostToSjis(name, &ok));
    for (std::size_t i = 0; ok && i < members.size(); ++i) {
        if (pack::memberShownName(members[i]) == wanted) return static_cast<long>(i);
    }
    return -1;
}

// The names must match exactly and in lower case. On false, target keeps the value it had.
bool parseTarget(const std::string& t, PictureType& target) {
    const struct {
        const char* name;
        PictureType target;
    } names[] = {{"nk", PictureType::Nk},
                 {"pd1", PictureType::Pd1},
                 {"pd2", PictureType::Pd2},
                 {"pd3", PictureType::Pd3},
                 {"tg2", PictureType::Tg2}};
    for (const auto& n : names) {
        if (t == n.name) {
            target = n.target;
            return true;
        }
    }
    return false;
}

// One note may consist of several lines; each gets the full prefix, so that every line on stderr
// names its subject.
void printNotes(const std::string& subject, const std::string& note) {
    for (const std::string& line : pack::noteLines(note))
        std::fprintf(stderr, "tevo-pack: %s: note: %s\n", subject.c_str(), line.c_str());
}

// What --like=ORIGINAL names: a PNG with an identity (identity only), an .ASK
// or .TG2 file (drawn on a cleared screen), or ARCHIVE.FLK/MEMBER (drawn on
// the screen the members before it leave). 0, or 1 with the failure said.
int resolveLike(const std::string& like, pack::Original& original, PictureIdentity& identity, bool& identityOnly) {
    // The result lies in one of two places: with identityOnly true, identity is filled and
    // original is not to be used; with it false, original is filled and carries its own identity.
    // Callers must test the flag before they read either.
    identityOnly = false;
    pack::Bytes bytes;
    std::string why;
    struct stat st {};
    // A regular file is tried first. GAME.FLK/TITLE.ASK is none when GAME.FLK is itself a file,
    // since stat cannot go through a file as if it were a directory, so such a path falls through
    // to the archive form below.
    if (stat(like.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (pack::readHostFile(like, bytes, why) != 0) return failure(like, why);
        if (isPngBytes(bytes)) {
            pack::PngImage image;
            if (pack::readPngBytes(bytes.data(), bytes.size(), image, why) != 0) return failure(like, why);
            if (image.identityText.empty())
                return failure(like, "it carries no picture identity (a text chunk tevo:identity)");
            if (parseIdentity(image.identityText, identity, why) != 0) return failure(like, why);
            identityOnly = true;
            return 0;
        }
        PictureKind kind;
        // For a path without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole
        // path is taken. The name is then raised to upper case for pictureKindOfName, which lets
        // title.ask count as an .ASK file.
        std::string upper = like.substr(like.rfind('/') + 1);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!pack::pictureKindOfName(upper, kind))
            return failure(like, "it is not named .ASK, .TG2 or .png; for an archive member give ARCHIVE.FLK/MEMBER");
        if (pack::drawOriginal(bytes, kind, upper, nullptr, original, why) != 0) return failure(like, why);
        return 0;
    }
    // The last slash divides archive from member: art/GAME.FLK/TITLE.ASK gives art/GAME.FLK and
    // TITLE.ASK.
    const std::size_t slash = like.rfind('/');
    if (slash == std::string::npos) return failure(like, "there is no such file");
    const std::string archive = like.substr(0, slash), name = like.substr(slash + 1);
    std::vector<pack::ArchiveMember> members;
    if (readArchiveFile(archive, members) != 0) return 1;
    const long at = findMember(members, name);
    if (at < 0)
        return failure(archive, "it has no member " + name + " (tevo-pack list " + archive + " shows its members)");
    // The whole archive is drawn even though one member is wanted, because its starting screen
    // depends on those before it. originals runs parallel to members, so the index found above
    // serves both.
    std::vector<pack::Original> originals;
    pack::drawArchive(members, originals);
    // Copied, not referred to: originals is gone when this function returns, while the caller goes
    // on using the screens.
    original = originals[static_cast<std::size_t>(at)];
    if (!original.picture) return failure(like, "it is not a picture tevo shows");
    return 0;
}

// Gathers everything into one EditRequest and leaves the coding to encodeEdited. Two choices are
// settled on the way. The picture to be like comes from --like, else from the identity inside the
// PNG, else there is none. The format comes from --to, else from that picture, else from the
// extension of OUT.
int encode(const Arguments& a) {
    if (a.operands.size() != 2) return usageError("encode takes IN.png and OUT");
    const std::string& in = a.operands[0];
    const std::string& out = a.operands[1];
    pack::EditRequest request;
    request.name = in;
    const bool askName = endsWithCaseBlind(out, ".ASK"), tg2Name = endsWithCaseBlind(out, ".TG2");
    if (a.toGiven && !parseTarget(a.to, request.target))
        return usageError("--to=" + a.to + " is none of nk, pd1, pd2, pd3, tg2");
    // Kept apart from target because target is filled in below even without --to. The flag lets
    // encodeEdited tell a format the user asked for from one that was derived.
    request.targetGiven = a.toGiven;
    if (a.atGiven) {
        int x = -1, y = -1;
        char end = 0;
        // The extra %c catches anything after the second number: "8,16" converts two items and
        // passes, "8,16x" converts three and is refused, as is "8" with one. The limits are the
        // last pixel of a 640 x 400 screen.
        if (std::sscanf(a.at.c_str(), "%d,%d%c", &x, &y, &end) != 2 || x < 0 || y < 0 || x > 639 || y > 399) {
            return usageError("--at=" + a.at + " is not X,Y with X 0..639 and Y 0..399");
        }
        request.at = {x, y, true};
    }

    pack::PngImage image;
    std::string why;
    if (pack::readPngFile(in, image, why) != 0) return failure(in, why);
    pack::Original original;
    PictureIdentity identity;
    bool identityOnly = false;
    // --like goes first, and the PNG's own identity is then not even parsed. A PNG whose identity
    // text is damaged can therefore still be encoded by naming the original.
    if (a.likeGiven) {
        if (resolveLike(a.like, original, identity, identityOnly) != 0) return 1;
        if (identityOnly) {
            request.identity = &identity;
        } else {
            // The request holds pointers, not copies: original and identity are locals of this
            // function and must stay alive and unchanged until encodeEdited has returned. The
            // screen in before can come only from a drawn original; an identity alone brings no
            // screen with it.
            request.original = &original;
            request.before = original.before.data();
        }
        request.likeCommand = "tevo-pack palette --like=" + a.like;
    } else if (!image.identityText.empty()) {
        if (parseIdentity(image.identityText, identity, why) != 0)
            return failure(in, why + "; give --like=ORIGINAL to encode it like the picture it came from");
        request.identity = &identity;
        request.likeCommand = "tevo-pack palette --like=" + in;
    }
    // The identity to follow, from whichever source was used, or null. It decides the format here
    // and names the model in the closing message.
    const PictureIdentity* like = request.original ? &request.original->identity : request.identity;
    PictureType target = request.target;
    if (!a.toGiven) {
        if (like) {
            target = like->type;
        } else if (tg2Name) {
            target = PictureType::Tg2;
        } else if (!askName) {
            // An .ASK name does not reach this error, but neither does it say which of the ASK
            // types is meant; target then keeps the value that a fresh EditRequest starts with.
            return usageError("cannot tell the format from " + out + ": name it .ASK or .TG2, or give --to");
        }
        request.target = target;
    }
    // tevo tells the two formats apart by the extension alone.
    if ((target == PictureType::Tg2 && askName) || (target != PictureType::Tg2 && tg2Name)) {
        // Only a contradiction is refused. OUT.BIN with --to=pd1 gets past this test, since the
        // name claims neither format; OUT.ASK with --to=tg2 does not. The wording names the cause,
        // either the option or the picture that supplied the format.
        const std::string said =
            a.toGiven ? "--to=" + a.to : in + " is a " + pack::targetName(target) + " picture, which";
        return usageError(said + " does not match the name " + out + ": tevo reads " +
                          (tg2Name ? ".TG2 files as TG2 pictures" : ".ASK files as ASK pictures"));
    }
    pack::EditResult result;
    pack::Refusal refusal;
    if (pack::encodeEdited(image, request, result, refusal) != 0) {
        std::fprintf(stderr, "tevo-pack: %s: cannot be coded as %s: %s\n%s\n", in.c_str(), pack::targetName(target),
                     refusal.why.c_str(), refusal.fix.c_str());
        return 1;
    }
    // Printed before the file is written, so the notes appear even when the write then fails.
    printNotes(in, result.picture.note);
    if (pack::writeHostFile(out, result.bytes, why) != 0) return writeFailure(out, why);
    std::printf("%s: %s, %d x %d at %d,%d, %zu bytes", out.c_str(), pack::targetName(result.target),
                result.picture.width, result.picture.height, result.picture.x, result.picture.y, result.bytes.size());
    if (like) std::printf(", like %s", hostName(like->name).c_str());
    if (result.unchanged) std::printf(" (unchanged: its own bytes)");
    std::printf("\n");
    return 0;
}

// Comparing the two flags demands exactly one of them: they are equal when both are given and when
// neither is.
int palette(const Arguments& a) {
    if (a.operands.size() != 1 || a.tg2 == a.likeGiven)
        return usageError("palette takes --tg2 or --like=ORIGINAL, and OUT.png");
    PaletteEntry registers[16];
    if (a.tg2) {
        std::memcpy(registers, Tg2Palette, sizeof registers);
    } else {
        pack::Original original;
        PictureIdentity identity;
        bool identityOnly = false;
        if (resolveLike(a.like, original, identity, identityOnly) != 0) return 1;
        // resolveLike fills only one of the two, and identityOnly says which. sizeof registers
        // covers all 16 entries, as registers is an array here and not a pointer.
        std::memcpy(registers, identityOnly ? identity.palette : original.identity.palette, sizeof registers);
    }
    pack::Bytes png;
    std::string why;
    if (pack::paletteImage(registers, png, why) != 0) return failure(a.operands[0], why);
    if (pack::writeHostFile(a.operands[0], png, why) != 0) return writeFailure(a.operands[0], why);
    std::printf("%s: the 16 palette registers, 16 x 1 pixels\n", a.operands[0].c_str());
    return 0;
}

// Puts one file into an existing archive, replacing the member of that name if there is one. The
// new archive is made in memory by putMember and takes the old one's place in a single write at
// the end, so any refusal before that leaves the archive as it was.
int add(const Arguments& a) {
    if (a.operands.size() != 2) return usageError("add takes ARCHIVE and FILE");
    const std::string& archive = a.operands[0];
    const std::string& path = a.operands[1];
    std::vector<pack::ArchiveMember> members;
    pack::Bytes file;
    if (readArchiveChecked(archive, file, members) != 0) return 1;
    pack::RepackInput input;
    // With --raw the signature is not looked at, so even a PNG goes in byte for byte. It then
    // counts as an ordinary file below and is named after its path or --as, not after an identity
    // it may carry.
    if (a.raw) {
        std::string why;
        input.file = path;
        if (pack::readHostFile(path, input.bytes, why) != 0) return failure(path, why);
    } else if (inputFromFile(path, "", input) != 0) {
        return 1;
    }
    // A PNG is named after the member it came from, or --as; a file after its name.
    std::string nameFrom = a.asGiven ? a.as : path;
    // A PNG written by unpack carries the member's name in its identity, so after editing it finds
    // its way back without --as, whatever the PNG file itself is called now.
    if (!a.asGiven && input.isPng) {
        if (!input.hasIdentity)
            return usageError(path + " carries no picture identity: give --as=NAME, the member it replaces");
        nameFrom = input.identity.name;
    }
    std::string why;
    // Turns the chosen name into the form stored in the archive, or refuses it. This must come
    // before putMember, which gets the name through input.name.
    if (pack::archiveName(nameFrom, input.name, why) != 0) return failure(nameFrom, why);
    pack::RepackResult result;
    pack::Refusal refusal;
    bool replaced = false;
    if (pack::putMember(file, members, archive, input, a.raw, result, refusal, replaced) != 0)
        return refusalFailure(archive, refusal);
    printRepackNotes(result, archive);
    if (pack::writeHostFile(archive, result.archive, why) != 0) return writeFailure(archive, why);
    std::printf("%s: %s %s\n", archive.c_str(), replaced ? "replaced" : "added", hostName(input.name).c_str());
    return 0;
}

// image-put IMAGE[@N] FILE [--as=PATH]: the file onto the disk image.
int imagePut(const Arguments& a) {
    if (a.operands.size() != 2) return usageError("image-put takes IMAGE and FILE");
    std::string image = a.operands[0];
    DiskChoice choice;
    // What takeImageSuffixes leaves in image serves as the path from here on, both for reading and
    // for writing, so this has to come before the file is opened.
    if (!takeImageSuffixes(image, choice)) return usageError(image + ": @N takes a number from 1 to 64");
    const std::string& path = a.operands[1];
    // Without --as the entry is named by the last part of the host path: art/TITLE.ASK becomes
    // TITLE.ASK. A path without a slash is taken whole, as npos + 1 wraps to 0.
    std::string onDisk = a.asGiven ? a.as : path.substr(path.rfind('/') + 1);
    bool ok = false;
    const std::string sjis = hostToSjis(onDisk, &ok);
    if (!ok) return failure(onDisk, "has no Shift-JIS form");
    pack::Bytes imageBytes, file;
    std::string why;
    if (pack::readHostFile(image, imageBytes, why) != 0) return failure(image, why);
    if (pack::readHostFile(path, file, why) != 0) return failure(path, why);
    // SOURCE_DATE_EPOCH stamps the entry, for images made reproducibly.
    std::time_t now = std::time(nullptr);
    // An empty SOURCE_DATE_EPOCH counts as not set, and the current time stays.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) now = std::strtoll(epoch, nullptr, 10);
    ImagePut put = putFileOnImage(imageBytes, choice, sjis, file, now);
    // An empty image is how putFileOnImage reports failure. Its error text passes through hostName
    // because it may quote names in Shift-JIS. The host's image file has only been read so far,
    // which is what the message promises.
    if (put.image.empty()) return failure(image, hostName(put.error) + "; the image is unchanged");
    if (pack::writeHostFile(image, put.image, why) != 0) return writeFailure(image, why);
    std::printf("%s: %s %s\n", image.c_str(), put.replaced ? "replaced" : "added", onDisk.c_str());
    return 0;
}

// There is no edit in place: the member is dropped from the list and the whole archive is built
// again from those that remain.
int remove(const Arguments& a) {
    if (a.operands.size() != 2) return usageError("remove takes ARCHIVE and NAME");
    const std::string& archive = a.operands[0];
    std::vector<pack::ArchiveMember> members;
    if (readArchiveFile(archive, members) != 0) return 1;
    const long at = findMember(members, a.operands[1]);
    if (at < 0)
        return failure(archive,
                       "it has no member " + a.operands[1] + " (tevo-pack list " + archive + " shows its members)");
    // The name is copied before the erase; afterwards the same index would mean the next member,
    // or none.
    const std::string name = pack::memberShownName(members[static_cast<std::size_t>(at)]);
    members.erase(members.begin() + at);
    if (writeArchive(archive, members) != 0) return 1;
    std::printf("%s: removed %s\n", archive.c_str(), hostName(name).c_str());
    return 0;
}

// Works in two passes: the first checks every member against the others, the archive and the host,
// the second writes. Keep new checks in the first pass, since a refusal in the second would come
// after files had been written.
int extract(const Arguments& a) {
    if (a.operands.empty() || a.operands.size() > 2) return usageError("extract takes ARCHIVE and at most one DIR");
    const std::string& archive = a.operands[0];
    const std::string directory = a.operands.size() == 2 ? a.operands[1] : ".";
    std::vector<pack::ArchiveMember> members;
    if (readArchiveFile(archive, members) != 0) return 1;
    // A missing directory is made (its parent must exist), once every check
    // below has passed, so that a refused archive leaves nothing behind.
    struct stat st {};
    // Only ENOENT counts as missing. After any other stat failure st is still all zeros, S_ISDIR
    // is false, and the operand is refused below.
    const bool missing = stat(directory.c_str(), &st) != 0 && errno == ENOENT;
    if (!missing && !S_ISDIR(st.st_mode)) return failure(directory, "it is not a directory");
    // Before anything is written: no member may land on another one, or on
    // the archive itself.
    struct stat self {};
    // Device and inode together identify the archive however its path is spelled, which a
    // comparison of path strings would not do.
    stat(archive.c_str(), &self);
    // Names are compared as the host writes them: distinct Shift-JIS codes
    // may have one host form (ED40h and FA5Ch are both U+7E8A).
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string name = hostName(pack::memberShownName(members[i]));
        // Compares each name with those before it, so every pair is seen once. The message counts
        // from 1: i = 2 and j = 0 are reported as members 1 and 3.
        for (std::size_t j = 0; j < i; ++j) {
            if (hostName(pack::memberShownName(members[j])) == name) {
                return failure(archive, "members " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
                                            " are both named " + name +
                                            " here, so one would replace the other; nothing was extracted");
            }
        }
        struct stat there {};
        const std::string path = directory + "/" + name;
        // stat follows links, so a link in the directory that leads to the archive is caught as
        // well. A target that does not exist yet makes stat fail and cannot be the archive.
        if (stat(path.c_str(), &there) == 0 && there.st_dev == self.st_dev && there.st_ino == self.st_ino) {
            return failure(
                archive, "its member " + name + " would replace the archive itself; extract it into another directory");
        }
        // A target that may not be written (read-only, a directory) stops
        // the extraction before its first file.
        if (!missing && hostFileCheck(path) != 0) {
            return writeFailure(path, errno == EISDIR ? "it is a directory" : std::strerror(errno));
        }
    }
    if (missing && mkdir(directory.c_str(), 0777) != 0)
        return failure(directory, std::string("cannot make the directory: ") + std::strerror(errno));
    for (const pack::ArchiveMember& m : members) {
        const std::string name = hostName(pack::memberShownName(m));
        std::string why;
        if (pack::writeHostFile(directory + "/" + name, m.data, why) != 0) {
            return writeFailure(directory + "/" + name, why);
        }
        std::printf("%-12s %8zu bytes\n", name.c_str(), m.data.size());
    }
    return 0;
}

// The manifest unpack writes beside the members: what repack rebuilds the
// archive from. One member a line, in the archive's order:
//   member<TAB>STORED NAME<TAB>png|bytes<TAB>FILE
// names with every byte outside '!'..'~', and '%', as %XX.
constexpr const char* kManifestName = "manifest.txt";
// repack compares the manifest's first line with this text in full, so changing it makes
// directories unpacked earlier unreadable to repack.
constexpr const char* kManifestHeader = "tevo-pack manifest 1";
// The archive as it was, from which repack keeps unchanged members' bytes.
constexpr const char* kOriginalName = ".original.flk";

// Space, tab, line feed, '%', DEL and all bytes from 80h up are escaped: "A B%" becomes
// "A%20B%25". No name can thus contain the tab or line feed that the manifest is split at. The
// value must be unsigned, or c >> 4 would index hex with a negative number for the high bytes.
std::string escapeName(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c > ' ' && c <= '~' && c != '%') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Undoes escapeName: "A%20B" gives "A B". An escape cut short is refused, as in "A%2", where i = 1
// and 1 + 2 reaches the size 3. Adding 2 together with the loop's own step passes the three
// characters of an escape. An empty result is refused too, since neither a member nor a file can
// go without a name.
bool unescapeName(const std::string& text, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        unsigned value = 0;
        if (std::sscanf(text.substr(i + 1, 2).c_str(), "%2X", &value) != 1) return false;
        name += static_cast<char>(value);
        i += 2;
    }
    return !name.empty();
}

// Writes each member as a file, pictures as PNGs with their identity, and beside them the manifest
// and a copy of the archive. repack depends on both: the manifest gives it names and order, the
// copy lets it keep the members that did not change.
int unpack(const Arguments& a) {
    if (a.operands.size() != 2) return usageError("unpack takes ARCHIVE and DIR");
    const std::string& archive = a.operands[0];
    const std::string& directory = a.operands[1];
    std::vector<pack::ArchiveMember> members;
    pack::Bytes file;
    if (readArchiveChecked(archive, file, members) != 0) return 1;
    // A directory of its own: nothing in it is replaced.
    if (mkdir(directory.c_str(), 0777) != 0) {
        // EEXIST is also the answer when a plain file has that name; opendir then fails and gives
        // the reason.
        if (errno != EEXIST) return failure(directory, std::string("cannot make it: ") + std::strerror(errno));
        DIR* d = opendir(directory.c_str());
        if (!d) return failure(directory, std::string("cannot read it: ") + std::strerror(errno));
        // An empty directory still lists "." and "..", so any other entry makes it count as not
        // empty.
        bool empty = true;
        while (dirent* e = readdir(d))
            empty = empty && (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0);
        closedir(d);
        if (!empty) return failure(directory, "it is not empty; unpack into a new directory");
    }
    std::vector<pack::Original> originals;
    pack::drawArchive(members, originals);
    std::string manifest = std::string(kManifestHeader) + "\n# the members of " + archive +
                           " in order: stored name, png or bytes, file (tevo-pack repack DIR ARCHIVE)\n";
    // Starting the list with the two names unpack uses itself keeps a member of the same name from
    // being overwritten by them; it gets a number instead.
    std::vector<std::string> taken = {kManifestName, kOriginalName};
    std::string why;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const pack::Original& o = originals[i];
        // A picture whose clip has no width or no height has no pixels to put into a PNG, so it is
        // kept as bytes.
        const bool png = o.picture && o.clip.width > 0 && o.clip.height > 0;
        std::string name = shownSafely(pack::memberShownName(members[i])) + (png ? ".png" : "");
        // Numbering starts at 2: two members TITLE.ASK, both pictures, become TITLE.ASK.png and
        // TITLE.ASK~2.png. The search covers all names handed out so far, including numbered ones.
        for (int k = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++k)
            name = shownSafely(pack::memberShownName(members[i])) + "~" + std::to_string(k) + (png ? ".png" : "");
        taken.push_back(name);
        pack::Bytes bytes = members[i].data;
        if (png) {
            // A copy, so that the name can be set to the one this archive gives the member. add
            // reads that name back to know which member an edited PNG replaces.
            PictureIdentity identity = o.identity;
            identity.name = hostName(pack::memberShownName(members[i]));
            if (encodePicturePng(o.after.data(), o.clip, o.identity.palette, bytes, why, {}, &identity) != 0)
                return failure(name, why);
        }
        if (pack::writeHostFile(directory + "/" + name, bytes, why) != 0)
            return writeFailure(directory + "/" + name, why);
        // Records the stored name and not the shown one, so repack gets back the exact bytes of
        // the directory entry. The file name stands in a field of its own because cleaning and
        // numbering may have made it different.
        manifest +=
            "member\t" + escapeName(members[i].name) + "\t" + (png ? "png" : "bytes") + "\t" + escapeName(name) + "\n";
        std::printf("%-16s %s\n", name.c_str(), png ? "picture" : "bytes");
    }
    // The manifest is written last, and || stops at the first failure. A directory left incomplete
    // by a failed write therefore has no manifest, and repack turns it down.
    if (pack::writeHostFile(directory + "/" + kOriginalName, file, why) != 0 ||
        pack::writeHostFile(directory + "/" + kManifestName, pack::Bytes(manifest.begin(), manifest.end()), why) != 0)
        return writeFailure(directory, why);
    return 0;
}

// Reads the manifest into a list of inputs, one for each member line, and hands them to
// repackArchive with the original archive if it is there. The order of the lines becomes the order
// of the members, so moving lines in the manifest reorders the archive.
int repack(const Arguments& a) {
    if (a.operands.size() != 2) return usageError("repack takes DIR and ARCHIVE");
    const std::string& directory = a.operands[0];
    const std::string& archive = a.operands[1];
    pack::Bytes text;
    std::string why;
    const std::string manifestPath = directory + "/" + kManifestName;
    if (pack::readHostFile(manifestPath, text, why) != 0)
        return failure(manifestPath, why + " (tevo-pack unpack writes it)");
    std::vector<pack::RepackInput> inputs;
    std::size_t start = 0;
    int line = 0;
    bool header = false;
    // Cuts the text at line feeds. A last line without one still counts: end stops at the size,
    // and start then moves past it and ends the loop.
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n') ++end;
        const std::string row(text.begin() + static_cast<long>(start), text.begin() + static_cast<long>(end));
        start = end + 1;
        ++line;
        if (!header) {
            if (row != kManifestHeader)
                return failure(manifestPath, "it does not begin with \"" + std::string(kManifestHeader) + "\"");
            header = true;
            continue;
        }
        // Blank lines and comments may stand anywhere after the header, but not before it. They
        // still count in line, so the number in an error message matches what an editor shows.
        if (row.empty() || row[0] == '#') continue;
        std::vector<std::string> fields;
        std::size_t at = 0;
        // Collects the fields that end in a tab; the push after the loop adds the last one, which
        // has none. Three tabs give four fields, and an empty field is kept as an empty string.
        for (std::size_t tab; (tab = row.find('\t', at)) != std::string::npos; at = tab + 1)
            fields.push_back(row.substr(at, tab - at));
        fields.push_back(row.substr(at));
        std::string name, fileName;
        // The field count is tested first, so that the indexes up to 3 are valid when the later
        // conditions run. The 12-byte limit is applied to the unescaped name, not to its longer
        // escaped form. A file name with a slash, or "." or "..", is refused, since unpack puts
        // every file directly into its directory.
        if (fields.size() != 4 || fields[0] != "member" || (fields[2] != "png" && fields[2] != "bytes") ||
            !unescapeName(fields[1], name) || name.size() > 12 || !unescapeName(fields[3], fileName) ||
            fileName.find('/') != std::string::npos || fileName == "." || fileName == "..")
            return failure(manifestPath,
                           "line " + std::to_string(line) + " is not member<TAB>NAME<TAB>png|bytes<TAB>FILE");
        pack::RepackInput input;
        if (inputFromFile(directory + "/" + fileName, name, input) != 0) return 1;
        // inputFromFile goes by the signature, and the manifest must agree with it. Otherwise a
        // picture replaced by some other file would go into the archive as raw bytes under a
        // picture's name.
        if (fields[2] == "png" && !input.isPng)
            return failure(input.file, "it is not a PNG file, which the manifest says it is");
        if (fields[2] == "bytes" && input.isPng) {  // a member that is a PNG file of its own
            // Starts again from a fresh input, so that no decoded picture, identity or isPng flag
            // from inputFromFile remains, and then reads the file once more for its plain bytes.
            input = pack::RepackInput{};
            input.name = name;
            input.file = directory + "/" + fileName;
            if (pack::readHostFile(input.file, input.bytes, why) != 0) return failure(input.file, why);
        }
        inputs.push_back(std::move(input));
    }
    if (!header) return failure(manifestPath, "it is empty");
    pack::Bytes original;
    const std::string originalPath = directory + "/" + kOriginalName;
    struct stat st {};
    // The copy of the original may be absent, and repackArchive is then given a null pointer. One
    // that is there but cannot be read is an error, so the loss of it does not pass unnoticed.
    const bool haveOriginal = stat(originalPath.c_str(), &st) == 0;
    if (haveOriginal && pack::readHostFile(originalPath, original, why) != 0) return failure(originalPath, why);
    pack::RepackResult result;
    pack::Refusal refusal;
    if (pack::repackArchive(inputs, haveOriginal ? &original : nullptr, a.raw, result, refusal) != 0)
        return refusalFailure(archive, refusal);
    printRepackNotes(result, archive);
    if (pack::writeHostFile(archive, result.archive, why) != 0) return writeFailure(archive, why);
    std::printf("%s: %zu members, %d kept as they were, %d coded\n", archive.c_str(), inputs.size(), result.kept,
                result.coded);
    return 0;
}

}  // namespace

// Takes the command from argv[1], parses the rest with the options that command accepts, and runs
// it. A nonzero status from parseArguments is the usage error already printed and becomes the exit
// code as it stands.
int main(int argc, char** argv) {
    // A C program starts in the "C" locale; this switches to the user's, which strerror's messages
    // follow. It has to come before anything that depends on the locale.
    std::setlocale(LC_ALL, "");
    if (argc < 2) return usageError("no command given");
    const std::string command = argv[1];
    // Runs before the command is looked at, so "encode --help" prints the help without missing
    // operands being reported first. The search stops at "--", after which -h may be a file name.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(tevo_pack_page::kUsage, stdout);
            std::fputs(tevo_pack_page::kHelpText, stdout);
            return 0;
        }
    }
    if (command == "--version") {
        std::printf("tevo-pack %s\n", TEVO_VERSION);
        return 0;
    }
    Arguments a;
    int status = 0;
    if (command == "encode") {
        if ((status = parseArguments(argc, argv, {"--to", "--at", "--like"}, a)) != 0) return status;
        return encode(a);
    }
    if (command == "palette") {
        if ((status = parseArguments(argc, argv, {"--tg2", "--like"}, a)) != 0) return status;
        return palette(a);
    }
    if (command == "add") {
        if ((status = parseArguments(argc, argv, {"--as", "--raw"}, a)) != 0) return status;
        return add(a);
    }
    if (command == "image-put") {
        if ((status = parseArguments(argc, argv, {"--as"}, a)) != 0) return status;
        return imagePut(a);
    }
    if (command == "unpack") {
        if ((status = parseArguments(argc, argv, {}, a)) != 0) return status;
        return unpack(a);
    }
    if (command == "repack") {
        if ((status = parseArguments(argc, argv, {"--raw"}, a)) != 0) return status;
        return repack(a);
    }
    // These four share one parse because three of them take no options at all; create alone
    // accepts --raw.
    if (command == "create" || command == "list" || command == "remove" || command == "extract") {
        if ((status = parseArguments(
                 argc, argv, command == "create" ? std::vector<std::string>{"--raw"} : std::vector<std::string>{},
                 a)) != 0)
            return status;
        if (command == "create") return create(a);
        if (command == "list") return list(a);
        if (command == "remove") return remove(a);
        return extract(a);
    }
    // Used only to suggest a word for a mistyped command. The list is separate from the
    // comparisons above, so a new command has to be added in both places to be suggested as well
    // as run.
    constexpr std::string_view kCommands[] = {"encode", "palette", "create", "list",   "add",
                                              "remove", "extract", "unpack", "repack", "image-put"};
    const std::string nearest = nearestWord(command, kCommands);
    return usageError("unknown command " + command + (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
}
