// The edit loop: a picture taken out as a PNG (tevo --png, tevo-pack unpack)
// and put back as the same picture, with nothing changed but the pixels
// drawn. Values in, values out, nothing printed: tevo-pack, the GIMP
// plug-in and libtevo call these.
//
//   Original like;                     // what the PNG is to become again
//   originalOfFile(bytes, PictureKind::Ask, "LINES.ASK", like, why);
//   EditRequest request;               // or request.identity from the PNG's chunk
//   request.original = &like;
//   request.before = like.before.data();
//   EditResult result;
//   encodeEdited(png, request, result, refusal);   // result.bytes: the .ASK file
//
// An archive is rebuilt member by member with repackArchive, which draws
// the members in order, as tevo does, so that a PD member's copies read the
// screen the members before it left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive.h"
#include "pack/png_input.h"
#include "state/identity.h"

namespace pack {

// A picture as stored, and what tevo draws of it.
struct Original {
    PictureIdentity identity;
    Bytes bytes;                        // the file, or the member with its fill
    bool picture = false;               // a picture tevo draws (an .ASK member that is no ASK picture is not)
    Bytes before;                       // the planes it is drawn on: cleared, or what the members before it left
    Bytes after;                        // the planes once it is drawn
    PictureRect clip;                   // its part of the screen: what --png writes
    std::vector<std::uint8_t> indices;  // the colour index of every pixel of clip
};

// The kind an archive member's name gives (.ASK or .TG2), or false.
bool pictureKindOfName(const std::string& shownName, PictureKind& kind);

// Draws bytes on before (four planes, or a cleared screen when null).
// 0, or -1 with why for an ASK file that is no ASK picture.
int drawOriginal(const Bytes& bytes, PictureKind kind, const std::string& name, const std::uint8_t* before,
                 Original& original, std::string& why);
// Every member of an archive, drawn in turn from a cleared screen; a member
// that is no picture keeps the screen as it was.
void drawArchive(const std::vector<ArchiveMember>& members, std::vector<Original>& originals);

struct EditRequest {
    const PictureIdentity* identity = nullptr;  // from the PNG's chunk
    const Original* original = nullptr;         // the picture replaced: wins over identity
    const std::uint8_t* before = nullptr;       // the planes it will be drawn on, when known
    bool targetGiven = false;                   // --to
    PictureType target = PictureType::Nk;
    Placement at;             // --at
    std::string name;         // the PNG, as messages name it
    std::string likeCommand;  // "tevo-pack palette --like=..." for the refusals
    bool recode = false;      // code an unchanged picture anew too
};

struct EditResult {
    Bytes bytes;
    PictureType target = PictureType::Nk;
    Picture picture;
    bool unchanged = false;    // pixels and registers are the original's: its bytes are kept
    bool readsScreen = false;  // the coding copies from before, so draws this picture only on it
};

// A fit's note, a line each.
std::vector<std::string> noteLines(const std::string& note);

// 0 with result, or -1 with refusal. With neither identity nor original
// the PNG is fitted as a new picture (fitPicture). An unchanged picture
// gives the original's bytes; otherwise the file is coded anew, on its own
// unless that is more than 5 % larger than the original and a coding that
// reads before is smaller.
int encodeEdited(const PngImage& png, const EditRequest& request, EditResult& result, Refusal& refusal);

// A 16 x 1 RGB PNG of the palette registers, for ImageMagick's -remap.
int paletteImage(const PaletteEntry* registers, Bytes& out, std::string& why);

// One member of an archive being rebuilt.
struct RepackInput {
    std::string name;  // stored name bytes
    bool isPng = false;
    PngImage png;  // isPng
    PictureIdentity identity;
    bool hasIdentity = false;
    Bytes bytes;       // !isPng
    std::string file;  // as messages name it
};

struct RepackResult {
    Bytes archive;
    std::vector<std::string> notes;  // members coded again, colours given registers
    int kept = 0, coded = 0;         // members with their original bytes, members coded
};

// The archive of inputs, in their order, each a member of originals (the
// archive as it was, matched by stored name) or new. Members whose pictures
// are unchanged keep their bytes; changed ones are coded like the member
// they replace on the screen the members before them leave; a later PD
// member whose drawing that changes is coded again from what it drew. When
// nothing changed at all the result is originalArchive itself. raw: bytes
// named .ASK/.TG2 that are no such picture are taken as they are. 0, or -1
// with why (and refusal.fix when there is a way to make it fit).
int repackArchive(const std::vector<RepackInput>& inputs, const Bytes* originalArchive, bool raw, RepackResult& result,
                  Refusal& refusal);

// What tevo-pack add does: the archive (file, read as members) with input
// in the place of the member it is named after (names matched as tevo shows
// them; input.name becomes the stored name), or after the last member when
// none is, rebuilt by repackArchive; every other member keeps its bytes.
// archive names the archive in messages. 0, or -1 with refusal.
int putMember(const Bytes& file, const std::vector<ArchiveMember>& members, const std::string& archive,
              RepackInput& input, bool raw, RepackResult& result, Refusal& refusal, bool& replaced);

// Why bytes named as a picture are not one, or "" when they are (or may be:
// a TG2 file has no signature, so only plainly other files are refused).
std::string notAPicture(const Bytes& bytes, PictureKind kind);

}  // namespace pack
