// tevo-pack: PNG pictures into .ASK and .TG2 files, and .FLK archives built,
// listed, changed and taken apart. Exit code 0 when done, 1 when an input
// was refused or a file could not be written (nothing then changed), 2 for
// a usage error.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "host/host_file.h"
#include "host/host_text.h"
#include "host/nearest_word.h"
#include "host/sjis.h"
#include "pack/archive.h"
#include "pack/host_write.h"
#include "pack/picture.h"
#include "pages/tevo_pack_page.h"

namespace {

int usageError(const std::string& text) {
    std::fprintf(stderr, "tevo-pack: %s\n%s", text.c_str(), tevo_pack_page::kUsage);
    return 2;
}

int failure(const std::string& subject, const std::string& why) {
    std::fprintf(stderr, "tevo-pack: %s: %s\n", subject.c_str(), why.c_str());
    return 1;
}

// The sentence tevo says for an output it could not write.
int writeFailure(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "tevo-pack: cannot write %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

struct Arguments {
    std::vector<std::string> operands;
    std::string to, at, as;
    bool toGiven = false, atGiven = false, asGiven = false;
};

// Options may stand anywhere after the command; "--" ends them.
int parseArguments(int argc, char** argv, const std::vector<std::string>& allowed, Arguments& a) {
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (!options || arg.size() < 2 || arg[0] != '-') {
            a.operands.push_back(arg);
            continue;
        }
        const std::size_t eq = arg.find('=');
        const std::string key = arg.substr(0, eq);
        bool known = false;
        for (const std::string& k : allowed) known = known || k == key;
        if (!known || eq == std::string::npos) {
            return usageError(known ? key + " needs a value (" + key + "=...)" : "unknown option " + arg);
        }
        const std::string value = arg.substr(eq + 1);
        if (key == "--to") a.to = value, a.toGiven = true;
        if (key == "--at") a.at = value, a.atGiven = true;
        if (key == "--as") a.as = value, a.asGiven = true;
    }
    return 0;
}

bool endsWithCaseBlind(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
    }
    return true;
}

int readHost(const std::string& path, pack::Bytes& bytes, std::string& why) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = "it is a directory";
        return -1;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = std::string("cannot open it: ") + std::strerror(errno);
        return -1;
    }
    bytes.clear();
    unsigned char buffer[16384];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Far beyond what an archive's offsets can reach.
        if (bytes.size() > (64u << 20)) {
            std::fclose(f);
            why = "it is larger than 64 MB";
            return -1;
        }
    }
    const bool error = std::ferror(f) != 0;
    std::fclose(f);
    if (error) {
        why = "a read failed";
        return -1;
    }
    return 0;
}

int encode(const Arguments& a) {
    if (a.operands.size() != 2) return usageError("encode takes IN.png and OUT");
    const std::string& in = a.operands[0];
    const std::string& out = a.operands[1];
    pack::Target target = pack::Target::Nk;
    const bool askName = endsWithCaseBlind(out, ".ASK"), tg2Name = endsWithCaseBlind(out, ".TG2");
    if (a.toGiven) {
        const std::string& t = a.to;
        if (t == "nk")
            target = pack::Target::Nk;
        else if (t == "pd1")
            target = pack::Target::Pd1;
        else if (t == "pd2")
            target = pack::Target::Pd2;
        else if (t == "pd3")
            target = pack::Target::Pd3;
        else if (t == "tg2")
            target = pack::Target::Tg2;
        else
            return usageError("--to=" + t + " is none of nk, pd1, pd2, pd3, tg2");
        // tevo tells the two formats apart by the extension alone.
        if ((target == pack::Target::Tg2 && askName) || (target != pack::Target::Tg2 && tg2Name)) {
            return usageError("--to=" + t + " does not match the name " + out + ": tevo reads " +
                              (tg2Name ? ".TG2 files as TG2 pictures" : ".ASK files as ASK pictures"));
        }
    } else if (tg2Name) {
        target = pack::Target::Tg2;
    } else if (!askName) {
        return usageError("cannot tell the format from " + out + ": name it .ASK or .TG2, or give --to");
    }
    pack::Placement place;
    if (a.atGiven) {
        int x = -1, y = -1;
        char end = 0;
        if (std::sscanf(a.at.c_str(), "%d,%d%c", &x, &y, &end) != 2 || x < 0 || y < 0 || x > 639 || y > 399) {
            return usageError("--at=" + a.at + " is not X,Y with X 0..639 and Y 0..399");
        }
        place = {x, y, true};
    }

    pack::PngImage image;
    std::string why;
    if (pack::readPngFile(in, image, why) != 0) return failure(in, why);
    pack::Picture picture;
    pack::Refusal refusal;
    if (pack::fitPicture(image, target, place, in, picture, refusal) != 0) {
        std::fprintf(stderr, "tevo-pack: %s: cannot be coded as %s: %s\n%s\n", in.c_str(), pack::targetName(target),
                     refusal.why.c_str(), refusal.fix.c_str());
        return 1;
    }
    if (!picture.note.empty()) std::fprintf(stderr, "tevo-pack: note: %s\n", picture.note.c_str());
    pack::Bytes bytes;
    if (pack::encodePicture(picture, target, bytes) != 0) return failure(in, "the picture cannot be coded");
    if (pack::writeHostFile(out, bytes, why) != 0) return writeFailure(out, why);
    std::printf("%s: %s, %d x %d at %d,%d, %zu bytes\n", out.c_str(), pack::targetName(target), picture.width,
                picture.height, picture.x, picture.y, bytes.size());
    return 0;
}

int readArchiveFile(const std::string& path, std::vector<pack::ArchiveMember>& members) {
    pack::Bytes file;
    std::string why;
    if (readHost(path, file, why) != 0 || pack::readArchive(file, members, why) != 0) return failure(path, why);
    return 0;
}

int writeArchive(const std::string& path, const std::vector<pack::ArchiveMember>& members) {
    pack::Bytes file;
    std::string why;
    if (pack::buildArchive(members, file, why) != 0) return failure(path, why + "; nothing was written");
    if (pack::writeHostFile(path, file, why) != 0) return writeFailure(path, why);
    return 0;
}

// A file as a new member: its bytes and its 8.3 name (or the one given).
int memberFromFile(const std::string& path, const std::string* asName, pack::ArchiveMember& member) {
    std::string why;
    if (pack::archiveName(asName ? *asName : path, member.name, why) != 0) {
        return failure(
            asName ? *asName : path,
            why + (asName
                       ? ""
                       : "; rename the file, or add it under such a name with tevo-pack add ARCHIVE FILE --as=NAME"));
    }
    if (readHost(path, member.data, why) != 0) return failure(path, why);
    return 0;
}

std::string hostName(const std::string& sjis) {
    bool ok = false;
    std::string host = sjisToHost(sjis, &ok);
    return ok ? host : sjis;
}

int create(const Arguments& a) {
    if (a.operands.size() < 2) return usageError("create takes OUT.FLK and at least one FILE");
    std::vector<pack::ArchiveMember> members;
    for (std::size_t i = 1; i < a.operands.size(); ++i) {
        pack::ArchiveMember m;
        if (memberFromFile(a.operands[i], nullptr, m) != 0) return 1;
        members.push_back(std::move(m));
    }
    if (writeArchive(a.operands[0], members) != 0) return 1;
    std::printf("%s: %zu member%s\n", a.operands[0].c_str(), members.size(), members.size() == 1 ? "" : "s");
    return 0;
}

int list(const Arguments& a) {
    if (a.operands.size() != 1) return usageError("list takes ARCHIVE");
    std::vector<pack::ArchiveMember> members;
    if (readArchiveFile(a.operands[0], members) != 0) return 1;
    for (const pack::ArchiveMember& m : members) {
        std::printf("%-12s %8ld %8zu\n", hostName(pack::memberShownName(m)).c_str(), m.offset, m.data.size());
    }
    return 0;
}

// The member a name given on the command line names, or -1.
long findMember(const std::vector<pack::ArchiveMember>& members, const std::string& name) {
    bool ok = false;
    const std::string wanted = upperCaseDosText(hostToSjis(name, &ok));
    for (std::size_t i = 0; ok && i < members.size(); ++i) {
        if (pack::memberShownName(members[i]) == wanted) return static_cast<long>(i);
    }
    return -1;
}

int add(const Arguments& a) {
    if (a.operands.size() != 2) return usageError("add takes ARCHIVE and FILE");
    const std::string& archive = a.operands[0];
    std::vector<pack::ArchiveMember> members;
    if (readArchiveFile(archive, members) != 0) return 1;
    pack::ArchiveMember m;
    if (memberFromFile(a.operands[1], a.asGiven ? &a.as : nullptr, m) != 0) return 1;
    const std::string name = m.name;
    const long at = findMember(members, name);
    if (at >= 0) {
        members[static_cast<std::size_t>(at)] = std::move(m);
    } else {
        members.push_back(std::move(m));
    }
    if (writeArchive(archive, members) != 0) return 1;
    std::printf("%s: %s %s\n", archive.c_str(), at >= 0 ? "replaced" : "added", hostName(name).c_str());
    return 0;
}

int remove(const Arguments& a) {
    if (a.operands.size() != 2) return usageError("remove takes ARCHIVE and NAME");
    const std::string& archive = a.operands[0];
    std::vector<pack::ArchiveMember> members;
    if (readArchiveFile(archive, members) != 0) return 1;
    const long at = findMember(members, a.operands[1]);
    if (at < 0)
        return failure(archive,
                       "it has no member " + a.operands[1] + " (tevo-pack list " + archive + " shows its members)");
    const std::string name = pack::memberShownName(members[static_cast<std::size_t>(at)]);
    members.erase(members.begin() + at);
    if (writeArchive(archive, members) != 0) return 1;
    std::printf("%s: removed %s\n", archive.c_str(), hostName(name).c_str());
    return 0;
}

int extract(const Arguments& a) {
    if (a.operands.empty() || a.operands.size() > 2) return usageError("extract takes ARCHIVE and at most one DIR");
    const std::string& archive = a.operands[0];
    const std::string directory = a.operands.size() == 2 ? a.operands[1] : ".";
    std::vector<pack::ArchiveMember> members;
    if (readArchiveFile(archive, members) != 0) return 1;
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return failure(directory, "there is no such directory");
    // Before anything is written: no member may land on another one, or on
    // the archive itself.
    struct stat self {};
    stat(archive.c_str(), &self);
    // Names are compared as the host writes them: distinct Shift-JIS codes
    // may have one host form (ED40h and FA5Ch are both U+7E8A).
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string name = hostName(pack::memberShownName(members[i]));
        for (std::size_t j = 0; j < i; ++j) {
            if (hostName(pack::memberShownName(members[j])) == name) {
                return failure(archive, "members " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
                                            " are both named " + name +
                                            " here, so one would replace the other; nothing was extracted");
            }
        }
        struct stat there {};
        const std::string path = directory + "/" + name;
        if (stat(path.c_str(), &there) == 0 && there.st_dev == self.st_dev && there.st_ino == self.st_ino) {
            return failure(
                archive, "its member " + name + " would replace the archive itself; extract it into another directory");
        }
        // A target that may not be written (read-only, a directory) stops
        // the extraction before its first file.
        if (hostFileCheck(path) != 0) {
            return writeFailure(path, errno == EISDIR ? "it is a directory" : std::strerror(errno));
        }
    }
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

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc < 2) return usageError("no command given");
    const std::string command = argv[1];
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
        if ((status = parseArguments(argc, argv, {"--to", "--at"}, a)) != 0) return status;
        return encode(a);
    }
    if (command == "add") {
        if ((status = parseArguments(argc, argv, {"--as"}, a)) != 0) return status;
        return add(a);
    }
    if (command == "create" || command == "list" || command == "remove" || command == "extract") {
        if ((status = parseArguments(argc, argv, {}, a)) != 0) return status;
        if (command == "create") return create(a);
        if (command == "list") return list(a);
        if (command == "remove") return remove(a);
        return extract(a);
    }
    constexpr std::string_view kCommands[] = {"encode", "create", "list", "add", "remove", "extract"};
    const std::string nearest = nearestWord(command, kCommands);
    return usageError("unknown command " + command + (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
}
