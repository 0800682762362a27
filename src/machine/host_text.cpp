// Text between the host's codeset and Shift-JIS, with iconv.
#include "machine/host_text.h"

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

bool convertWith(Converter& c, const std::string& host, bool hostToSjisSide, std::string_view in,
                 std::string& out) {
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

std::string convertOrEmpty(bool hostToSjisSide, std::string_view in, bool* ok) {
    std::string host = hostCodeset();
    bool converted = true;
    std::string out;
    if (host.empty()) {
        out.assign(in);
    } else {
        converted = convertWith(hostToSjisSide ? toSjis : fromSjis, host, hostToSjisSide, in, out);
    }
    if (ok) *ok = converted;
    return out;
}

}  // namespace

std::string hostCodeset() {
    std::string upper = upperAscii(nl_langinfo(CODESET));
    for (const char* sjis : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"}) {
        if (upper == sjis) return {};
    }
    // The C locale's ASCII: file names on Linux are UTF-8 in practice.
    if (upper.empty() || upper == "ANSI_X3.4-1968" || upper == "ASCII" || upper == "US-ASCII") return "UTF-8";
    return nl_langinfo(CODESET);
}

// Only a faithful form counts: iconv maps some characters one way (U+00A5 to
// 5Ch), and such a name would open another file, or split at a "\".
std::string hostToSjis(std::string_view host, bool* ok) {
    bool converted = false;
    std::string sjis = convertOrEmpty(true, host, &converted);
    if (converted && !hostCodeset().empty()) {
        bool back = false;
        converted = sjisToHost(sjis, &back) == host && back;
        if (!converted) sjis.clear();
    }
    if (ok) *ok = converted;
    return sjis;
}
std::string sjisToHost(std::string_view sjis, bool* ok) { return convertOrEmpty(false, sjis, ok); }
