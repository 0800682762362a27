/*
 * Moves pictures between host files and the plain indexed images an editor works on, leaving all
 * decoding and coding to the pack code. Both loading and exporting first ask splitMemberPath
 * whether the path means an archive member or a file of its own, and take separate ways from
 * there. Loading always ends in imageOf, which carries the picture's identity along; exporting
 * hands that identity back so that the coder can follow it. Failures come back as -1 with a text
 * in why that names the path concerned.
 */
#include "desktop/gimp_pictures.h"

#include <sys/stat.h>

#include "pack/archive.h"
#include "pack/edit.h"
#include "pack/host_write.h"

namespace desktop {

namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The size is that of the clipped rectangle, not the header's, so columns and rows off the screen
// are not part of the image; the identity still travels whole beside it.
IndexedImage imageOf(const pack::Original& original, const std::string& title) {
    IndexedImage image;
    image.title = title;
    image.identity = original.identity;
    image.width = original.clip.width;
    image.height = original.clip.height;
    image.indices = original.indices;
    return image;
}

int readArchiveAt(const std::string& path, pack::Bytes& file, std::vector<pack::ArchiveMember>& members,
                  std::string& why) {
    if (pack::readHostFile(path, file, why) != 0 || pack::readArchive(file, members, why) != 0) {
        why = path + ": " + why;
        return -1;
    }
    return 0;
}

// tevo-pack's advice names command lines; in GIMP the colour map is the palette.
constexpr const char* kKeepColours =
    "\nKeep to the colour map the picture opened with (its 16 registers); a new colour needs a free entry and "
    "each of its components a multiple of 17.";

const char* kindName(PictureKind kind) { return kind == PictureKind::Tg2 ? "TG2" : "ASK"; }

}  // namespace

bool splitMemberPath(const std::string& path, std::string& archive, std::string& member) {
    // Looks for the colon from the end; at is one past it, so the unsigned count cannot wrap, and
    // at >= 5 leaves room for the four suffix characters. In "A.FLK:B.ASK" (11 characters) the
    // scan stops at colon 5, whose suffix is characters 1 to 4, ".FLK".
    for (std::size_t at = path.size(); at >= 5; --at) {
        const std::size_t colon = at - 1;
        if (path[colon] != ':') continue;
        std::string suffix = path.substr(colon - 4, 4);
        for (char& c : suffix) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        if (suffix != ".FLK") continue;
        // The last colon behind a .FLK suffix settles the matter: if the files on disk do not fit
        // it, earlier colons are not tried.
        if (isFile(path) || !isFile(path.substr(0, colon))) return false;
        archive = path.substr(0, colon);
        member = path.substr(colon + 1);
        return !member.empty();
    }
    return false;
}

int loadPicture(const std::string& path, PictureKind kind, IndexedImage& image, std::string& why) {
    std::string archive, member;
    pack::Original original;
    if (splitMemberPath(path, archive, member)) {
        pack::Bytes file;
        std::vector<pack::ArchiveMember> members;
        if (readArchiveAt(archive, file, members, why) != 0) return -1;
        std::vector<pack::Original> originals;
        // All members are drawn even though one is wanted, because a member's copy codes may read
        // what earlier ones drew. originals runs parallel to members, so one index serves both.
        pack::drawArchive(members, originals);
        // The name must match exactly, case included; of several members with the same shown name
        // the first is taken.
        std::size_t i = 0;
        while (i < members.size() && pack::memberShownName(members[i]) != member) ++i;
        if (i == members.size()) {
            why = archive + " holds no member " + member;
            return -1;
        }
        if (!originals[i].picture) {
            why = path + " is no picture";
            return -1;
        }
        original = std::move(originals[i]);
    } else {
        pack::Bytes bytes;
        if (pack::readHostFile(path, bytes, why) != 0) {
            why = path + ": " + why;
            return -1;
        }
        if (bytes.empty()) {
            why = path + " is empty";
            return -1;
        }
        if (pack::drawOriginal(bytes, kind, path, nullptr, original, why) != 0) return -1;
    }
    // Checked for files and members alike: a header may place its rectangle wholly off the screen,
    // which leaves a clip without area although the picture was decoded.
    if (original.clip.width <= 0 || original.clip.height <= 0) {
        why = path + " has no pixels on the 640 x 400 screen";
        return -1;
    }
    image = imageOf(original, path);
    return 0;
}

int loadArchive(const std::string& path, std::vector<IndexedImage>& images, std::string& why) {
    pack::Bytes file;
    std::vector<pack::ArchiveMember> members;
    if (readArchiveAt(path, file, members, why) != 0) return -1;
    std::vector<pack::Original> originals;
    pack::drawArchive(members, originals);
    images.clear();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const pack::Original& original = originals[i];
        // Here a member that is no picture, or has nothing on the screen, is passed over, whereas
        // loadPicture reports the same case as an error.
        if (original.picture && original.clip.width > 0 && original.clip.height > 0)
            images.push_back(imageOf(original, path + ":" + pack::memberShownName(members[i])));
    }
    if (images.empty()) {
        why = path + " holds no picture";
        return -1;
    }
    return 0;
}

int exportPicture(const std::string& path, PictureKind kind, const ExportImage& image, std::string& notes,
                  std::string& why) {
    // The image as an indexed PNG would bring it: its colour map in order.
    pack::PngImage png;
    png.width = image.width;
    png.height = image.height;
    png.indexed = true;
    png.pixelsRead = true;
    // Each colour gets full alpha, as the colour map carries no transparency.
    for (const auto& c : image.colours) png.palette.push_back({c[0], c[1], c[2], 255});
    png.index = image.indices;
    pack::Refusal refusal;
    std::string archive, member;
    if (splitMemberPath(path, archive, member)) {
        pack::Bytes file;
        std::vector<pack::ArchiveMember> members;
        if (readArchiveAt(archive, file, members, why) != 0) return -1;
        pack::RepackInput input;
        input.isPng = true;
        input.png = std::move(png);
        input.file = path;
        if (image.identity) {
            input.identity = *image.identity;
            input.hasIdentity = true;
        }
        if (pack::archiveName(member, input.name, why) != 0) {
            why = member + ": " + why;
            return -1;
        }
        pack::RepackResult result;
        bool replaced = false;
        if (pack::putMember(file, members, archive, input, false, result, refusal, replaced) != 0) {
            why = archive + ": " + refusal.why + kKeepColours;
            return -1;
        }
        for (const std::string& note : result.notes) notes += note + "\n";
        // The new archive is built whole in memory by putMember before the file is opened for
        // writing, so a refused image does not cost the old archive.
        if (pack::writeHostFile(archive, result.archive, why) != 0) {
            why = "cannot write " + archive + ": " + why;
            return -1;
        }
        return 0;
    }
    // The picture there now, if any, is the one replaced.
    pack::Original original;
    pack::Bytes bytes;
    std::string unused;
    // A missing file, an unreadable one or one that does not draw as this kind is no error here:
    // it only means there is no picture to follow, and the reason is dropped.
    const bool haveOriginal = isFile(path) && pack::readHostFile(path, bytes, unused) == 0 &&
                              pack::drawOriginal(bytes, kind, path, nullptr, original, unused) == 0;
    pack::EditRequest request;
    // The request holds bare pointers to the caller's identity and to the local original, so both
    // must outlive the encodeEdited call.
    request.identity = image.identity;
    request.original = haveOriginal ? &original : nullptr;
    request.target = kind == PictureKind::Tg2 ? PictureType::Tg2 : PictureType::Nk;
    // A picture of the other kind than its identity's is coded anew.
    if (image.identity && image.identity->kind != kind && !haveOriginal) {
        request.identity = nullptr;
    }
    request.name = path;
    pack::EditResult result;
    if (pack::encodeEdited(png, request, result, refusal) != 0) {
        why = std::string("cannot be coded as ") + kindName(kind) + ": " + refusal.why + kKeepColours;
        return -1;
    }
    // Notes are appended, not assigned, and before the write, so they may hold text even when the
    // write then fails.
    for (const std::string& line : pack::noteLines(result.picture.note)) notes += line + "\n";
    if (pack::writeHostFile(path, result.bytes, why) != 0) {
        why = "cannot write " + path + ": " + why;
        return -1;
    }
    return 0;
}

}  // namespace desktop
