// Text between the host's codeset and Shift-JIS, with iconv.
#include "host/host_text.h"

#include <iconv.h>
#include <langinfo.h>

namespace {

// What iconv calls Shift-JIS with the PC-9801's extensions.
constexpr const char* kSjisCodeset = "CP932";

std::string upperAscii(const char* s) {
    std::string out(s ? s : "");
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// One iconv descriptor a direction, reopened when the locale's codeset changes.
struct Converter {
    std::string hostCodeset;
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
};
Converter toSjis, fromSjis;

bool convertWith(Converter& c, const std::string& host, bool hostToSjisSide, std::string_view in, std::string& out) {
    if (c.hostCodeset != host || c.cd == reinterpret_cast<iconv_t>(-1)) {
        if (c.cd != reinterpret_cast<iconv_t>(-1)) iconv_close(c.cd);
        c.cd = hostToSjisSide ? iconv_open(kSjisCodeset, host.c_str()) : iconv_open(host.c_str(), kSjisCodeset);
        c.hostCodeset = host;
        if (c.cd == reinterpret_cast<iconv_t>(-1)) return false;
    }
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    out.assign(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    bool ok = iconv(c.cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) &&
              iconv(c.cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1);
    out.resize(ok ? out.size() - dstLeft : 0);
    return ok;
}

// What the locale's codeset means for the conversions, worked out once for
// each codeset (the process sets its locale once; tests switch it).
struct CodesetFacts {
    std::string raw;           // nl_langinfo(CODESET) as it was
    std::string iconvName;     // empty: Shift-JIS already
    bool asciiIsSjis = false;  // bytes 01h..7Fh are the same in both codes
};

CodesetFacts workOutCodeset(const char* raw) {
    CodesetFacts facts;
    facts.raw = raw ? raw : "";
    std::string upper = upperAscii(raw);
    for (const char* sjis : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"}) {
        if (upper == sjis) return facts;
    }
    // The C locale's ASCII: file names on Linux are UTF-8 in practice.
    bool ascii = upper.empty() || upper == "ANSI_X3.4-1968" || upper == "ASCII" || upper == "US-ASCII";
    facts.iconvName = ascii ? "UTF-8" : facts.raw;
    // UTF-8 and CP932 agree on ASCII (a test holds iconv to it); any other
    // codeset is asked, as it may place "\" or "~" elsewhere, or not be
    // ASCII-based at all.
    const std::string name = upperAscii(facts.iconvName.c_str());
    if (name == "UTF-8" || name == "UTF8") {
        facts.asciiIsSjis = true;
        return facts;
    }
    std::string all;
    for (int c = 1; c < 0x80; ++c) all.push_back(static_cast<char>(c));
    std::string there, back;
    facts.asciiIsSjis = convertWith(toSjis, facts.iconvName, true, all, there) && there == all &&
                        convertWith(fromSjis, facts.iconvName, false, all, back) && back == all;
    return facts;
}

const CodesetFacts& codesetFacts() {
    static CodesetFacts facts;
    static bool known = false;
    const char* raw = nl_langinfo(CODESET);
    if (!known || facts.raw != (raw ? raw : "")) {
        facts = workOutCodeset(raw);
        known = true;
    }
    return facts;
}

// sameInBoth: the text needs no conversion (Shift-JIS locale, or plain
// ASCII where both codes agree on it).
std::string convertOrEmpty(bool hostToSjisSide, std::string_view in, bool* ok, bool& sameInBoth) {
    const CodesetFacts& facts = codesetFacts();
    sameInBoth = facts.iconvName.empty() || (facts.asciiIsSjis && isPlainAscii(in));
    bool converted = true;
    std::string out;
    if (sameInBoth) {
        out.assign(in);
    } else {
        converted = convertWith(hostToSjisSide ? toSjis : fromSjis, facts.iconvName, hostToSjisSide, in, out);
    }
    if (ok) *ok = converted;
    return out;
}

}  // namespace

bool isPlainAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return false;
    }
    return true;
}

std::string hostCodeset() { return codesetFacts().iconvName; }
bool hostSharesAscii() { return codesetFacts().asciiIsSjis; }

// Only a faithful form counts: iconv maps some characters one way (U+00A5 to
// 5Ch), and such a name would open another file, or split at a "\".
std::string hostToSjis(std::string_view host, bool* ok) {
    bool converted = false, sameInBoth = false;
    std::string sjis = convertOrEmpty(true, host, &converted, sameInBoth);
    if (converted && !sameInBoth) {
        bool back = false, unused = false;
        converted = convertOrEmpty(false, sjis, &back, unused) == host && back;
        if (!converted) sjis.clear();
    }
    if (ok) *ok = converted;
    return sjis;
}
std::string sjisToHost(std::string_view sjis, bool* ok) {
    bool sameInBoth = false;
    return convertOrEmpty(false, sjis, ok, sameInBoth);
}
