/*
 * Codes edited PNGs back into picture files and repacks archives so that what did not change stays
 * byte for byte. Originals are decoded first, each on the screen left by the members before it,
 * since a picture may copy from what is already there. An edit is then fitted to its original's
 * palette and place, compared with it, and coded only if it differs or a recoding is asked for.
 * repackArchive carries a second screen through the new members in step, and codes a kept picture
 * again when the changed screen would alter what it shows.
 */
#include "pack/edit.h"

#include <cstring>
#include <memory>

#include <png.h>

#include "decode/picture_core.h"
#include "decode/tg2.h"
#include "host/host_text.h"

namespace pack {

namespace {

// Compared register by register: the same colours in another order count as a different palette,
// since the pixels are register numbers.
bool samePalette(const PaletteEntry* a, const PaletteEntry* b) {
    for (int i = 0; i < 16; ++i) {
        if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue) return false;
    }
    return true;
}

// Case counts here. The suffixes asked for are in capitals, which suits the upper-cased shown
// names.
bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The picture an original drew, as the fit would give it.
Picture pictureOf(const Original& original) {
    Picture picture;
    picture.x = original.clip.left;
    picture.y = original.clip.top;
    picture.width = original.clip.width;
    picture.height = original.clip.height;
    // These are already register numbers, so coding the picture again needs no fitting of colours
    // and cannot shift one register to another of the same colour.
    picture.pixels = original.indices;
    std::memcpy(picture.palette, original.identity.palette, sizeof picture.palette);
    return picture;
}

// Just these types inherit their original's place in encodeEdited and may be coded against the
// screen before them in codePicture.
bool isPd(PictureType target) {
    return target == PictureType::Pd1 || target == PictureType::Pd2 || target == PictureType::Pd3;
}

// The coding of picture: on its own, unless that passes 1.05 x limit and
// one that reads before is smaller. limit 0: no original to keep to.
int codePicture(const Picture& picture, PictureType target, const std::uint8_t* before, std::size_t limit,
                EditResult& result) {
    if (encodePicture(picture, target, result.bytes) != 0) return -1;
    result.readsScreen = false;
    // In whole numbers, to avoid rounding: with a limit of 1000, a coding of 1050 bytes gives
    // 105000 on both sides and stays on its own, while 1051 bytes has the second coding tried.
    if (limit == 0 || !before || !isPd(target) || result.bytes.size() * 100 <= limit * 105) return 0;
    Bytes reading;
    // A second coding that fails is no error, as the first one is complete and stays in the
    // result.
    if (encodePicture(picture, target, reading, before) == 0 && reading.size() < result.bytes.size()) {
        result.bytes = std::move(reading);
        result.readsScreen = true;
    }
    return 0;
}

}  // namespace

std::vector<std::string> noteLines(const std::string& note) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < note.size()) {
        std::size_t end = note.find('\n', at);
        if (end == std::string::npos) end = note.size();
        lines.push_back(note.substr(at, end - at));
        // Steps over the newline. A newline at the very end therefore adds no empty line, while
        // one in the middle of the text does: "a\n\nb" gives three lines.
        at = end + 1;
    }
    return lines;
}

// When the name has neither ending, kind is left as the caller set it, so the return value has to
// be looked at before kind is used.
bool pictureKindOfName(const std::string& shownName, PictureKind& kind) {
    if (endsWith(shownName, ".ASK")) {
        kind = PictureKind::Ask;
        return true;
    }
    if (endsWith(shownName, ".TG2")) {
        kind = PictureKind::Tg2;
        return true;
    }
    return false;
}

int drawOriginal(const Bytes& bytes, PictureKind kind, const std::string& name, const std::uint8_t* before,
                 Original& original, std::string& why) {
    auto screen = std::make_unique<PictureScreen>();
    if (before) std::memcpy(screen->planes(), before, kPlanesBytes);
    original = Original{};
    original.bytes = bytes;
    // Taken before decoding, which draws over this same screen. Without a before from the caller
    // it is the new screen's own content.
    original.before.assign(screen->planes(), screen->planes() + kPlanesBytes);
    const DecodedPicture decoded = decodePicture(bytes.data(), bytes.size(), kind, *screen);
    // Saved ahead of the error test, so after a failed decoding it holds whatever was drawn up to
    // then. Callers here do not carry that screen on to the next member.
    original.after.assign(screen->planes(), screen->planes() + kPlanesBytes);
    if (decoded.error != PictureError::None) {
        why = name + " is no " + (kind == PictureKind::Ask ? "ASK" : "TG2") + " picture: " + decoded.message;
        return -1;
    }
    // Set once decoding has succeeded. encodeEdited and repackArchive go by this flag before they
    // use the identity, clip or indices.
    original.picture = true;
    original.identity = identityOfPicture(kind, decoded.type, decoded.clip, decoded.palette, name);
    original.clip = decoded.clip;
    original.indices.resize(static_cast<std::size_t>(decoded.clip.width) *
                            static_cast<std::size_t>(decoded.clip.height));
    if (!original.indices.empty()) screenIndices(*screen, decoded.clip, original.indices.data());
    return 0;
}

// One original comes out for each member, in the same order, so an index into members also serves
// for originals; repackArchive relies on that.
void drawArchive(const std::vector<ArchiveMember>& members, std::vector<Original>& originals) {
    originals.clear();
    Bytes screen(kPlanesBytes, 0);
    for (const ArchiveMember& m : members) {
        Original original;
        PictureKind kind;
        std::string why;
        const std::string name = memberShownName(m);
        // A member that is no picture, or does not decode, is replaced by a plain record whose
        // before and after are the same screen. The next picture then starts from what the last
        // good one left, not from a half-drawn one.
        if (!pictureKindOfName(name, kind) || drawOriginal(m.data, kind, name, screen.data(), original, why) != 0) {
            original = Original{};
            original.bytes = m.data;
            original.before = screen;
            original.after = screen;
            original.identity.name = name;
        }
        screen = original.after;
        originals.push_back(std::move(original));
    }
}

int encodeEdited(const PngImage& png, const EditRequest& request, EditResult& result, Refusal& refusal) {
    result = EditResult{};
    // An original that did not decode as a picture has no palette or place to offer, so it is
    // treated as if none were given, and the identity in the request is used instead.
    const Original* original = request.original && request.original->picture ? request.original : nullptr;
    const PictureIdentity* identity = original ? &original->identity : request.identity;
    // With nothing to be like, the palette is the fit's own and the type is the one requested. The
    // picture is coded without a screen to read, so its result depends on no other picture.
    if (!identity) {
        result.target = request.target;
        if (fitPicture(png, request.target, request.at, request.name, result.picture, refusal) != 0) return -1;
        if (encodePicture(result.picture, result.target, result.bytes) != 0) {
            refusal = {"the picture cannot be coded.", ""};
            return -1;
        }
        return 0;
    }
    // The target is settled before the first step that can fail, because repackArchive names it in
    // its message even when this call returns -1.
    result.target = request.targetGiven ? request.target : identity->type;
    Placement place = request.at;
    // A place the user gave wins. Otherwise a PD picture goes back where its identity says it was;
    // for other types the request's place is passed on as it stands.
    if (!place.given && isPd(result.target)) place = {identity->left, identity->top, false};
    // The original's register at each pixel decides between registers of
    // one colour, where the PNG covers the same place.
    const bool samePlace = original && place.x == original->clip.left && place.y == original->clip.top &&
                           png.width == original->clip.width && png.height == original->clip.height;
    // The indices are laid out for the original's width and height, so they can be looked up pixel
    // by pixel only when the PNG has the same size and place.
    const std::uint8_t* preferred = samePlace && !original->indices.empty() ? original->indices.data() : nullptr;
    if (fitPictureLike(png, result.target, place, identity->palette, preferred, request.name, request.likeCommand,
                       result.picture, refusal) != 0)
        return -1;
    // Place, type, registers and palette must all agree. Equal colours drawn with other registers
    // count as a change.
    if (samePlace && result.target == identity->type && result.picture.pixels == original->indices &&
        samePalette(result.picture.palette, original->identity.palette)) {
        result.unchanged = true;
        result.bytes = original->bytes;
        // With recode the coding below goes on and replaces these bytes, while unchanged stays
        // set.
        if (!request.recode) return 0;
    }
    // The caller's screen comes first: in a repacked archive the members before may have changed,
    // and a coding that reads the screen must read the one it will really be drawn on. The
    // original's own screen is the fallback.
    const std::uint8_t* before = request.before ? request.before : original ? original->before.data() : nullptr;
    // The original's size is the limit that codePicture measures against. Without an original it
    // is 0, and the picture is always coded on its own.
    if (codePicture(result.picture, result.target, before, original ? original->bytes.size() : 0, result) != 0) {
        refusal = {"the picture cannot be coded.", ""};
        return -1;
    }
    return 0;
}

// The image is 16 pixels wide and 1 high, with pixel i in the colour of register i. Its place in
// the row is what tells two registers of one colour apart.
int paletteImage(const PaletteEntry* registers, Bytes& out, std::string& why) {
    std::uint8_t rgb[16 * 3];
    for (int i = 0; i < 16; ++i) {
        rgb[3 * i] = expandComponent(registers[i].red);
        rgb[3 * i + 1] = expandComponent(registers[i].green);
        rgb[3 * i + 2] = expandComponent(registers[i].blue);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 16;
    image.height = 1;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // libpng's simplified writer is called twice: with no buffer it just reports the size needed,
    // then it writes into a buffer of that size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb, 0, nullptr)) {
        why = image.message;
        return -1;
    }
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb, 0, nullptr)) {
        why = image.message;
        return -1;
    }
    // The second call sets size to the bytes it wrote, and the buffer is cut to that.
    out.resize(size);
    return 0;
}

// An empty string means no objection, not a proof that the picture decodes: just the first bytes
// are looked at. The length is tested before each comparison, so short or empty data match
// nothing.
std::string notAPicture(const Bytes& bytes, PictureKind kind) {
    auto begins = [&](const char* magic, std::size_t n) {
        return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
    };
    const bool ask = begins("-PD1-", 5) || begins("-PD2-", 5) || begins("-PD3-", 5) || begins("NK", 2);
    const char* other = begins("\x89PNG", 4)        ? "a PNG file"
                        : begins("GIF8", 4)         ? "a GIF file"
                        : begins("\xFF\xD8\xFF", 3) ? "a JPEG file"
                        : begins("MAKI0", 5)        ? "a MAG file"
                                                    : nullptr;
    if (kind == PictureKind::Ask && !ask) {
        return std::string("it is ") + (other ? other : "no ASK picture") +
               " (an ASK picture begins with -PD1-, -PD2-, -PD3- or NK)";
    }
    // No opening bytes of a TG2 picture are tested here, so one is refused only when it begins
    // like some other known kind. Anything unknown passes.
    if (kind == PictureKind::Tg2 && (other || ask)) {
        return std::string("it is ") + (other ? other : "an ASK picture") + ", not a TG2 picture";
    }
    return "";
}

int repackArchive(const std::vector<RepackInput>& inputs, const Bytes* originalArchive, bool raw, RepackResult& result,
                  Refusal& refusal) {
    result = RepackResult{};
    std::vector<ArchiveMember> originalMembers;
    std::vector<Original> originals;
    if (originalArchive) {
        std::string why;
        if (readArchive(*originalArchive, originalMembers, why) != 0) {
            refusal = {"the original archive cannot be read: " + why, ""};
            return -1;
        }
        drawArchive(originalMembers, originals);
    }
    std::vector<ArchiveMember> members;
    Bytes screen(kPlanesBytes, 0);
    // Holds while the new archive is still the old one: the same number of members, then, in the
    // loop, each kept and in its old position. Without an original archive it is false from the
    // start.
    bool allKept = originalArchive && inputs.size() == originalMembers.size();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const RepackInput& input = inputs[i];
        const Original* original = nullptr;
        for (std::size_t k = 0; k < originalMembers.size() && !original; ++k) {
            // Matched by the stored bytes of the name, not the shown form. putMember hands on the
            // stored name for this reason. Of several equal names the first is taken.
            if (originalMembers[k].name == input.name) original = &originals[k];
        }
        ArchiveMember member;
        member.name = input.name;
        const std::string shown = memberShownName(member);
        PictureKind kind = PictureKind::Ask;
        const bool named = pictureKindOfName(shown, kind);
        bool kept = false;
        if (input.isPng) {
            EditRequest request;
            request.identity = input.hasIdentity ? &input.identity : nullptr;
            request.original = original;
            // The screen as the new members so far leave it, which may differ from the one the
            // original was drawn on.
            request.before = screen.data();
            request.name = input.file;
            request.likeCommand = "tevo-pack palette --like=" + input.file;
            if (!original && !input.hasIdentity) {
                refusal = {
                    input.file + " carries no picture identity and the archive has no member " + shown + " to be like.",
                    "Encode it with tevo-pack encode --like=ORIGINAL or --to=VARIANT first, and add the "
                    "picture file."};
                return -1;
            }
            if (!named) {
                refusal = {"the member " + shown +
                               " is not named .ASK or .TG2, so tevo would never show the picture "
                               "coded from " +
                               input.file + ".",
                           ""};
                return -1;
            }
            EditResult edit;
            if (encodeEdited(input.png, request, edit, refusal) != 0) {
                refusal.why = input.file + ": cannot be coded as " + targetName(edit.target) + ": " + refusal.why;
                return -1;
            }
            // The type may come from the PNG's identity while the name says something else. The
            // name decides how the member is read, so a TG2 coding needs .TG2 and any other coding
            // needs .ASK.
            if ((edit.target == PictureType::Tg2) != (kind == PictureKind::Tg2)) {
                refusal = {input.file + " is a " + targetName(edit.target) + " picture, but the member is named " +
                               shown + ".",
                           ""};
                return -1;
            }
            for (const std::string& note : noteLines(edit.picture.note)) result.notes.push_back(shown + ": " + note);
            member.data = std::move(edit.bytes);
            kept = edit.unchanged;
        } else {
            member.data = input.bytes;
            Bytes filled = member.data;
            filled.resize((filled.size() + 15) / 16 * 16, 0);
            // Stored data carry the fill to their 16-byte unit, which a file given back may lack:
            // 20 bytes match a stored member of 32 when the other 12 are zero.
            kept = original && (original->bytes == member.data || original->bytes == filled);
            // The stored form is taken, so that a file given without its fill does not alter the
            // member.
            if (kept) member.data = original->bytes;
            // A kept member is not questioned, since it was in the archive before under this name;
            // raw skips the test for the others.
            const std::string why = named && !kept && !raw ? notAPicture(member.data, kind) : "";
            if (!why.empty()) {
                refusal = {input.file + " cannot be the member " + shown + ": " + why +
                               ", and tevo would fail on it when it shows the archive.",
                           "Give --raw to add its bytes as they are."};
                return -1;
            }
        }
        // A member kept whose picture reads the screen the members before it
        // leave: drawn on the new screen it must still show what it showed.
        if (kept && original->picture && original->before != screen) {
            Original now;
            std::string why;
            // The return value is not needed: a failed drawing leaves the indices empty, and they
            // then differ from those of any original that has pixels.
            drawOriginal(original->bytes, kind, shown, screen.data(), now, why);
            if (now.indices != original->indices) {
                EditResult again;
                const Picture picture = pictureOf(*original);
                const PictureType target = original->identity.type;
                // The original's registers are coded against the new screen. As in an edit, a
                // coding that stands on its own is preferred unless it passes the original's size
                // by more than 5 percent.
                if (codePicture(picture, target, screen.data(), original->bytes.size(), again) != 0) {
                    refusal = {shown + " cannot be coded again.", ""};
                    return -1;
                }
                member.data = std::move(again.bytes);
                // The bytes are new, so the member counts as coded and the old archive can no
                // longer be returned whole.
                kept = false;
                result.notes.push_back(shown +
                                       ": coded again, since its copies read what the members before it leave, "
                                       "which changed; it shows what it showed before");
            }
        }
        kept ? ++result.kept : ++result.coded;
        // The order of the tests matters: originals[i] is reached only while allKept holds, which
        // means as many originals as inputs. The pointer comparison finds members that were kept
        // but moved.
        allKept = allKept && kept && original == &originals[i];
        // The screen the next member is drawn on.
        if (named) {
            Original drawn;
            std::string why;
            // A member that does not decode leaves the screen as it was, the same rule drawArchive
            // follows; otherwise the two screens would drift apart with no picture changed.
            if (drawOriginal(member.data, kind, shown, screen.data(), drawn, why) == 0) screen = drawn.after;
        }
        members.push_back(std::move(member));
    }
    // The old file is copied rather than rebuilt, so its directory, byte order and any bytes
    // between members also stay as they were.
    if (allKept) {
        result.archive = *originalArchive;
        return 0;
    }
    std::string why;
    if (buildArchive(members, result.archive, why) != 0) {
        refusal = {why + "; nothing was written.", ""};
        return -1;
    }
    return 0;
}

// Builds the full list of inputs, every other member as its own bytes, and leaves the work to
// repackArchive. members must be those read from file, since repackArchive reads file again and
// finds each original by its stored name.
int putMember(const Bytes& file, const std::vector<ArchiveMember>& members, const std::string& archive,
              RepackInput& input, bool raw, RepackResult& result, Refusal& refusal, bool& replaced) {
    std::vector<RepackInput> inputs;
    replaced = false;
    for (const ArchiveMember& m : members) {
        // Compared by shown name, so a member stored in small letters is still found by its name
        // in capitals.
        if (memberShownName(m) == memberShownName({input.name, {}, 0})) {
            input.name = m.name;  // the stored name stays as it was
            inputs.push_back(input);
            replaced = true;
            continue;
        }
        RepackInput kept;
        kept.name = m.name;
        kept.bytes = m.data;
        bool converted = false;
        const std::string shown = memberShownName(m);
        const std::string host = sjisToHost(shown, &converted);
        // Used in messages. A name with no host form is shown by its stored-codeset bytes instead
        // of being dropped.
        kept.file = archive + "/" + (converted ? host : shown);
        inputs.push_back(std::move(kept));
    }
    // A name the archive does not have becomes its last member, so no picture before it is drawn
    // on a different screen.
    if (!replaced) inputs.push_back(input);
    return repackArchive(inputs, &file, raw, result, refusal);
}

}  // namespace pack
