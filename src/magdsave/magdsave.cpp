// The saver that tevo -M starts: "magdsave -sX1,Y1,X2,Y2 NAME.MAG". Reads the
// planes of the machine, the palette from NAME.RGB in the current directory
// (the unscaled colours tevo leaves there while the saver runs) or else from
// the palette registers, and writes NAME.MAG through a temporary file.
// Every failure leaves no file and exits with 1.
#include "magdsave/magdsave.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_files.h"
#include "machine/machine.h"
#include "magdsave/mag_writer.h"
#include "output/palette_format.h"
#include "pages/magdsave_page.h"

namespace {

// Checked after every digit, so the running value is at most 99999 * 10 + 9 = 999999 and overflows
// neither long nor int, however many digits are typed.
constexpr int kCoordinateLimit = 99999;
constexpr char kUserName[] = "";
constexpr char kComment[] = "tevo";

// Returns the exit code, so a caller can report and leave in one statement.
int failWith(const std::string& message) {
    std::fprintf(stderr, "magdsave: %s\n", message.c_str());
    return 1;
}

std::string quoted(std::string_view text) {
    std::string out(1, '"');
    out.append(text);
    out.push_back('"');
    return out;
}

// A picture may be called "-X.TG2": a name ending in ".MAG" is a name even
// when it looks like an option.
bool isFileName(std::string_view argument) {
    if (argument.empty()) return false;
    if (argument[0] != '-') return true;
    // Takes the last four characters, or the whole argument when it is shorter, which the size
    // test then refuses. Setting bit 20h folds the letters to lower case, so "-X.MAG" and "-x.mag"
    // both count as names while "-X.TG2" does not.
    std::string_view ending = argument.substr(argument.size() - std::min<std::size_t>(argument.size(), 4));
    return ending.size() == 4 && ending[0] == '.' && (ending[1] | 0x20) == 'm' && (ending[2] | 0x20) == 'a' &&
           (ending[3] | 0x20) == 'g';
}

// "X1,Y1,X2,Y2": four whole decimal numbers, each optionally negative.
bool parseRectangle(std::string_view text, MagRectangle& rectangle) {
    int values[4];
    std::size_t at = 0;
    for (int k = 0; k < 4; ++k) {
        // The sign is stepped over before digitsFrom is set, so a lone "-" still counts as having
        // no digits. "-8,0,639,399" gives -8, 0, 639 and 399; numbers off the screen pass here and
        // are left to fitMagRectangle.
        bool negative = at < text.size() && text[at] == '-';
        if (negative) ++at;
        std::size_t digitsFrom = at;
        long value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + (text[at++] - '0');
            if (value > kCoordinateLimit) return false;
        }
        if (at == digitsFrom) return false;
        values[k] = static_cast<int>(negative ? -value : value);
        if (k < 3) {
            if (at >= text.size() || text[at] != ',') return false;
            ++at;
        }
    }
    // Text after the fourth number, such as a fifth coordinate or a blank, makes the whole
    // argument bad. The caller's rectangle is assigned only after this test, so a failure leaves
    // it unchanged.
    if (at != text.size()) return false;
    rectangle = MagRectangle{values[0], values[1], values[2], values[3]};
    return true;
}

// NAME.RGB for NAME.MAG: the last component without its extension.
std::string companionPalettePath(std::string_view magPath) {
    // The path is already Shift-JIS here. Searching it by single bytes works because the second
    // byte of a double-byte character is never below 40h, so it cannot be mistaken for "/" (2Fh)
    // or "." (2Eh).
    std::size_t slash = magPath.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? magPath : magPath.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    // "out/PIC.MAG" gives "PIC.RGB". A dot in first place is not taken as the start of an
    // extension, so ".MAG" gives ".MAG.RGB" rather than a bare ".RGB".
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name) + ".RGB";
}

// 0: the palette file was read; 1: there is none; -1: it is not a palette file.
int readPaletteFile(const std::string& path, PaletteEntry* palette) {
    DosFile* file = dosOpenRead(path);
    if (!file) return 1;
    std::uint8_t bytes[kPaletteFileBytes];
    // The length is compared first, so a file that is too short or too long is refused without
    // being read. The file is closed before the bytes are decoded from the local buffer.
    bool ok = dosFileLength(file) == kPaletteFileBytes && dosRead(file, bytes, sizeof bytes) == 0;
    dosClose(file);
    return ok && decodePaletteFile(bytes, palette) ? 0 : -1;
}

// Every path after a successful create ends in exactly one of dosAbandon and dosCommit, and the
// handle is not used after either. The result of dosCommit is passed on, so a failure there also
// reaches the caller as a failed write.
int writeWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    DosFile* file = dosCreateReplacing(path);
    if (!file) return -1;
    if (dosWrite(file, bytes.data(), bytes.size()) != 0) {
        dosAbandon(file);
        return -1;
    }
    return dosCommit(file);
}

}  // namespace

int magdsaveMain(int argc, char** argv) {
    std::string_view rectangleText;
    std::string_view magPathHost;
    bool haveRectangle = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(magdsave_page::kUsage, stdout);
            std::fputs(magdsave_page::kHelpText, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("magdsave %s\n", TEVO_VERSION);
            return 0;
        }
        // Tested before the name, so the first argument beginning with "-s" is the rectangle even
        // if it ends in ".MAG". A second one is accepted only if it passes as a file name. The
        // views point into argv and need no copy.
        if (argument.substr(0, 2) == "-s" && !haveRectangle) {
            rectangleText = argument.substr(2);
            haveRectangle = true;
        } else if (isFileName(argument) && magPathHost.empty()) {
            magPathHost = argument;
        } else {
            return failWith("unexpected argument " + quoted(argument) + " (see magdsave --help)");
        }
    }
    if (!haveRectangle || magPathHost.empty())
        return failWith("expected -sX1,Y1,X2,Y2 and a file name (see magdsave --help)");

    MagRectangle requested;
    if (!parseRectangle(rectangleText, requested))
        return failWith("bad rectangle " + quoted(rectangleText) + ": expected four whole numbers X1,Y1,X2,Y2");
    MagRectangle fitted;
    if (!fitMagRectangle(requested, fitted))
        return failWith("the rectangle " + std::string(rectangleText) +
                        " has no pixel on the 640 x 400 screen; nothing saved");

    bool converted = false;
    // From here on magPath, in Shift-JIS, is for file access, and magPathHost, as typed, is for
    // messages.
    std::string magPath = hostToSjis(magPathHost, &converted);
    if (!converted) return failWith("the name " + quoted(magPathHost) + " has no Shift-JIS form");

    if (openExistingMachine() != 0) return failWith("no machine to save from; nothing saved");

    PaletteEntry palette[16];
    std::string palettePath = companionPalettePath(magPath);
    int paletteStatus = readPaletteFile(palettePath, palette);
    // Only a palette file that could not be opened leads to the registers. One that is there but
    // malformed ends the run, so a picture is not saved with colours other than those meant for
    // it.
    if (paletteStatus < 0)
        return failWith(sjisToHost(palettePath) + " is not a palette file (48 bytes, each 0..15); nothing saved");
    if (paletteStatus > 0) {
        const std::uint8_t* registers = machinePaletteRegisters();
        for (int k = 0; k < 16; ++k) {
            // Three bytes for each colour: entry 5 comes from registers 15, 16 and 17. The mask
            // keeps the low four bits, so each component is 0..15.
            palette[k] = PaletteEntry{static_cast<std::uint8_t>(registers[3 * k] & 0x0F),
                                      static_cast<std::uint8_t>(registers[3 * k + 1] & 0x0F),
                                      static_cast<std::uint8_t>(registers[3 * k + 2] & 0x0F)};
        }
    }

    std::vector<std::uint8_t> file = encodeMag(machinePlanes(), palette, fitted, kUserName, kComment);
    if (writeWhole(magPath, file) != 0) return failWith("cannot write " + std::string(magPathHost));
    return 0;
}
