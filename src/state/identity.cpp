/*
 * Turns a picture identity into its one-line text and back, and builds identities from a drawn
 * picture. formatIdentity writes the fields in a fixed order; parseIdentity consumes the same
 * order from the front of a shrinking view, so a field reader sees just its own value. Both
 * directions take the variant names from one table and the escaping rule from one predicate, which
 * keeps them in step. Parsing fills a local record that is copied out after the last check, so a
 * refusal leaves the caller's identity as it was.
 */
#include "state/identity.h"

#include <cstring>

namespace {

struct VariantName {
    PictureType type;
    PictureKind kind;
    const char* name;
};
// parseIdentity checks the kind it read against this table, so kind=tg2 with variant=NK is
// refused.
constexpr VariantName kVariants[] = {
    {PictureType::Nk, PictureKind::Ask, "NK"},   {PictureType::Pd1, PictureKind::Ask, "PD1"},
    {PictureType::Pd2, PictureKind::Ask, "PD2"}, {PictureType::Pd3, PictureKind::Ask, "PD3"},
    {PictureType::Tg2, PictureKind::Tg2, "TG2"},
};

constexpr char kHex[] = "0123456789ABCDEF";

// Lower-case digits give -1, so the readers refuse them: f00 is no palette entry.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The blank lies below '!', so a written name cannot hold the field separator; '%' is included so
// that a plain one is not taken for the start of an escape.
bool escapedInName(unsigned char c) { return c < '!' || c > '~' || c == '%'; }

// The text up to the next blank (or the end) after "key=", moved past it
// and its blank; false when the field is not next.
bool takeField(std::string_view& text, const char* key, std::string_view& value, bool last = false) {
    const std::size_t keyLength = std::strlen(key);
    // The length test comes first because it guarantees that text[keyLength] exists.
    if (text.size() <= keyLength || text.substr(0, keyLength) != key || text[keyLength] != '=') return false;
    text.remove_prefix(keyLength + 1);
    // Only the last field may run to the end of the text. It keeps any blanks in its value, which
    // readName then refuses.
    const std::size_t end = last ? text.size() : text.find(' ');
    if (end == std::string_view::npos) return false;
    value = text.substr(0, end);
    text.remove_prefix(last ? end : end + 1);
    // On an empty value text has already moved on; parseIdentity gives up at the first false, so
    // the position no longer matters.
    return !value.empty();
}

bool readNumber(std::string_view value, int limit, int& number) {
    // At most six digits keep n within 999999, so the sum below cannot overflow an int. 0 passes,
    // but 00 and 07 do not.
    if (value.empty() || value.size() > 6 || (value.size() > 1 && value[0] == '0')) return false;
    int n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n > limit) return false;
    number = n;
    return true;
}

bool readPalette(std::string_view value, PaletteEntry* palette) {
    // 16 entries of three digits and 15 commas make 63 characters. Entry i starts at i * 4, so
    // entry 1 is at 4..6 with its comma at 7; the exact length keeps these indexes in range.
    if (value.size() != 16 * 4 - 1) return false;
    for (int i = 0; i < 16; ++i) {
        const std::string_view entry = value.substr(static_cast<std::size_t>(i) * 4, 3);
        if (i < 15 && value[static_cast<std::size_t>(i) * 4 + 3] != ',') return false;
        const int r = hexValue(entry[0]), g = hexValue(entry[1]), b = hexValue(entry[2]);
        if (r < 0 || g < 0 || b < 0) return false;
        palette[i] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
    }
    return true;
}

bool readName(std::string_view value, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c != '%') {
            if (escapedInName(c) || c == '/') return false;
            name += static_cast<char>(c);
            continue;
        }
        // Both digits must be there: %41 passes at i = 0, since 2 is below the size of 3, while %4
        // is refused.
        if (i + 2 >= value.size()) return false;
        const int high = hexValue(value[i + 1]), low = hexValue(value[i + 2]);
        if (high < 0 || low < 0) return false;
        const int byte = high * 16 + low;
        // Tested after decoding, so %2F cannot bring in a directory separator, nor %0A a line
        // break.
        if (byte < 0x20 || byte == 0x7F || byte == '/') return false;
        name += static_cast<char>(byte);
        i += 2;
    }
    return !name.empty() && name != "." && name != "..";
}

int refuse(std::string& why, const char* reason) {
    why = std::string("the picture identity is malformed: ") + reason;
    return -1;
}

}  // namespace

bool operator==(const PictureIdentity& a, const PictureIdentity& b) {
    if (a.version != b.version || a.kind != b.kind || a.type != b.type || a.left != b.left || a.top != b.top ||
        a.name != b.name)
        return false;
    // PaletteEntry has no operator==, so the registers are compared colour by colour.
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry &x = a.palette[i], &y = b.palette[i];
        if (x.red != y.red || x.green != y.green || x.blue != y.blue) return false;
    }
    return true;
}

const char* identityVariantName(PictureType type) {
    for (const VariantName& v : kVariants) {
        if (v.type == type) return v.name;
    }
    // A type that is not in the table is named NK.
    return "NK";
}

std::string formatIdentity(const PictureIdentity& identity) {
    std::string text = "version=" + std::to_string(identity.version);
    text += identity.kind == PictureKind::Tg2 ? " kind=tg2" : " kind=ask";
    text += std::string(" variant=") + identityVariantName(identity.type);
    text += " left=" + std::to_string(identity.left) + " top=" + std::to_string(identity.top) + " palette=";
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& e = identity.palette[i];
        if (i > 0) text += ',';
        // The mask keeps the index within kHex; it changes nothing for a register in 0..15.
        text += kHex[e.red & 15];
        text += kHex[e.green & 15];
        text += kHex[e.blue & 15];
    }
    text += " name=";
    for (char ch : identity.name) {
        const auto c = static_cast<unsigned char>(ch);
        if (!escapedInName(c)) {
            text += ch;
            continue;
        }
        text += '%';
        // A blank, 0x20, becomes %20. c must be unsigned here: a negative char would index before
        // kHex.
        text += kHex[c >> 4];
        text += kHex[c & 15];
    }
    return text;
}

int parseIdentity(std::string_view text, PictureIdentity& identity, std::string& why) {
    PictureIdentity read;
    std::string_view value;
    if (!takeField(text, "version", value) || !readNumber(value, 999999, read.version))
        return refuse(why, "it does not begin with version=N");
    // Checked before the other fields, so a text of another version gets this message rather than
    // a complaint about some field.
    if (read.version != kIdentityVersion) {
        why = "the picture identity is of version " + std::to_string(read.version) + ", this tevo reads version " +
              std::to_string(kIdentityVersion);
        return -1;
    }
    if (!takeField(text, "kind", value) || (value != "ask" && value != "tg2"))
        return refuse(why, "kind is not ask or tg2");
    read.kind = value == "tg2" ? PictureKind::Tg2 : PictureKind::Ask;
    if (!takeField(text, "variant", value)) return refuse(why, "no variant");
    const VariantName* variant = nullptr;
    for (const VariantName& v : kVariants) {
        if (value == v.name) variant = &v;
    }
    if (!variant) return refuse(why, "variant is not NK, PD1, PD2, PD3 or TG2");
    if (variant->kind != read.kind) return refuse(why, "the variant is not of that kind");
    read.type = variant->type;
    // 632 is the last byte column of the 640-pixel screen, 79 * 8.
    if (!takeField(text, "left", value) || !readNumber(value, 632, read.left) || read.left % 8 != 0)
        return refuse(why, "left is not a multiple of 8 from 0 to 632");
    if (!takeField(text, "top", value) || !readNumber(value, 399, read.top))
        return refuse(why, "top is not a number from 0 to 399");
    const bool placed = read.type != PictureType::Nk && read.type != PictureType::Tg2;
    if (!placed && (read.left != 0 || read.top != 0)) return refuse(why, "an NK or TG2 picture is always at 0,0");
    if (!takeField(text, "palette", value) || !readPalette(value, read.palette))
        return refuse(why, "palette is not 16 entries of three hex digits");
    if (!takeField(text, "name", value, true) || !readName(value, read.name))
        return refuse(why, "name is missing, has a directory or is badly escaped");
    identity = read;
    return 0;
}

PictureIdentity identityOfPicture(PictureKind kind, PictureType type, const PictureRect& clip,
                                  const PaletteEntry* palette, std::string_view name) {
    PictureIdentity identity;
    identity.kind = kind;
    identity.type = type;
    identity.left = clip.left;
    identity.top = clip.top;
    for (int i = 0; i < 16; ++i) identity.palette[i] = palette[i];
    // For LINES/A.ASK slash is 5 and A.ASK remains; without a slash the whole name stays.
    const std::size_t slash = name.find_last_of('/');
    identity.name = std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
    return identity;
}

PictureIdentity identityOfImage(const ImageState& image, PictureKind kind, PictureType askVariant,
                                std::string_view name) {
    // An originColumn of 10 gives left 80. A picture wholly off the screen clips to an all-zero
    // rectangle, so its place is 0,0.
    return identityOfPicture(kind, kind == PictureKind::Tg2 ? PictureType::Tg2 : askVariant,
                             clipToScreen(pictureRectOf(image)), image.palette, name);
}
