// The option pass and the path split and merge on argument-like inputs:
// the input is a list of arguments separated by NUL bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/dos_path.h"
#include "driver/option_pass.h"
#include "fuzz_support.h"

namespace {

// The number an option value begins with, when it is short enough to be
// read exactly; nullopt when there is none; -1000 for longer numbers,
// whose reading is free as long as it ends clamped.
std::optional<int> readValue(const std::string& value) {
    // An optional sign is stepped over first, so a lone "-" leaves no digits and counts as no
    // number.
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    std::size_t digits = i;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
    if (digits == i) return std::nullopt;
    while (i + 1 < digits && value[i] == '0') ++i;
    // Leading zeros are already skipped, all but the last digit, so "00007" is one digit long here
    // and is still read exactly.
    if (digits - i > 4) return -1000;
    // At most four digits remain, so std::stoi can neither overflow nor throw.
    int n = std::stoi(value.substr(i, digits - i));
    return negative ? -n : n;
}

int clampTone(int n) { return n < 0 ? 0 : n > 100 ? 100 : n; }

// The tone an option sets, or -1 when the reading is left free.
int expectedTone(const std::string& value, int fallback) {
    // No number gives the fallback unclamped, and a number is clamped: "250" gives 100, "-5" gives
    // 0. clampTone never returns a negative, so -1 is free to tell the caller to skip the exact
    // comparison.
    std::optional<int> n = readValue(value);
    if (!n) return fallback;
    return *n == -1000 ? -1 : clampTone(*n);
}

// Applies the options in order to the one global options record and checks it after each. The
// reset keeps settings from an earlier input out of this one, while within an input they build up
// from option to option.
void checkOptions(const std::vector<std::string>& args) {
    resetOptions();
    Options expected;
    for (const std::string& a : args) {
        if (a.empty() || (a[0] != '-' && a[0] != '/')) continue;
        applyOption(a.c_str());
        FUZZ_CHECK(options.tonePercent >= 0 && options.tonePercent <= 100, "tone outside 0..100");
        FUZZ_CHECK(options.finalTonePercent >= 0 && options.finalTonePercent <= 100, "final tone outside 0..100");
        FUZZ_CHECK(options.saverCommand.size() <= kSaverCommandCapacity, "saver command over its capacity");
        FUZZ_CHECK(options.extractPrefix.size() <= kExtractPrefixCapacity, "extract prefix over its capacity");
        // A lone "-" or "/" has no letter to check, but the ranges and capacities above must hold
        // after it too.
        if (a.size() < 2) continue;
        char letter = a[1] >= 'a' && a[1] <= 'z' ? static_cast<char>(a[1] - 32) : a[1];
        std::string value = a.substr(2);
        if (letter == 'V') {
            // Without a number -V means 50, whatever the tone was before.
            int tone = expectedTone(value, 50);
            FUZZ_CHECK(tone < 0 || options.tonePercent == tone, "-V read wrongly");
        } else if (letter == 'K') {
            // Without a number -K takes the tone in force at that point, so "-V30" followed by
            // "-K" expects 30.
            int tone = expectedTone(value, options.tonePercent);
            FUZZ_CHECK(tone < 0 || options.finalTonePercent == tone, "-K read wrongly");
            FUZZ_CHECK(options.keyWait, "-K without keyWait");
        } else if (letter == 'E') {
            // Compares only as many bytes as were stored, so a command cut to its capacity passes,
            // but a changed byte or one longer than the value does not.
            FUZZ_CHECK(value.compare(0, options.saverCommand.size(), options.saverCommand) == 0,
                       "saver command is not the value as typed");
            FUZZ_CHECK(options.magSave && options.paletteFile, "-E without the MAG save");
        } else if (letter == 'X') {
            FUZZ_CHECK(value.compare(0, options.extractPrefix.size(), options.extractPrefix) == 0,
                       "extract prefix is not the value as typed");
            FUZZ_CHECK(options.extract, "-X without extract");
        }
    }
}

// An option begins with "-" or "/"; "/" followed by another "/" is a path.
bool looksLikeOption(const std::string& a) {
    // An empty argument counts as a file argument. "/V50" is an option, while "/home/x" and "//x"
    // are paths.
    if (a.empty()) return false;
    if (a[0] == '-') return true;
    return a[0] == '/' && a.find('/', 1) == std::string::npos;
}

// Checks that nextFileArgument returns the first file argument at or after from. Index 0 holds the
// program's name, so the search starts at 1 at the earliest and a result of 0 can mean that none
// was found. If from lies past the last argument, 0 is the only result that passes.
void checkNextFileArgument(const std::vector<std::string>& args, int from) {
    std::vector<const char*> argv{"tevo"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    int count = static_cast<int>(argv.size());
    int i = nextFileArgument(count, argv.data(), from);
    int start = from < 1 ? 1 : from;
    if (i == 0) {
        for (int j = start; j < count; ++j) FUZZ_CHECK(looksLikeOption(argv[j]), "a file argument passed over");
        return;
    }
    FUZZ_CHECK(i >= start && i < count, "nextFileArgument out of range");
    FUZZ_CHECK(!looksLikeOption(argv[i]), "an option taken as a file argument");
    // Everything skipped must be an option, otherwise the result is a file argument but not the
    // first one.
    for (int j = start; j < i; ++j) FUZZ_CHECK(looksLikeOption(argv[j]), "a file argument passed over");
}

// Walks text as Shift-JIS characters: true at each position that is the
// second byte of a double-byte character.
std::vector<bool> secondBytes(const std::string& text) {
    std::vector<bool> second(text.size(), false);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The extra ++i steps over the second byte, so it is never tested as a lead byte itself.
        // In 0x83 0x5C the 0x5C is marked and is no backslash. A lead byte at the very end has no
        // partner and stays a single character.
        if (isSjisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) second[++i] = true;
    }
    return second;
}

void checkPath(const std::string& path) {
    DosPath parts = splitDosPath(path);
    std::size_t start = path.find_first_not_of(' ');
    // Leading spaces are not part of the split; a path of spaces alone must give four empty parts.
    std::string rest = start == std::string::npos ? "" : path.substr(start);
    FUZZ_CHECK(parts.drive + parts.directory + parts.baseName + parts.extension == rest,
               "the parts of the split are not the path");
    FUZZ_CHECK(parts.drive.empty() || (parts.drive.size() == 2 && parts.drive[1] == ':'), "a drive that is not X:");
    FUZZ_CHECK(parts.extension.empty() || parts.extension[0] == '.', "an extension without its dot");
    std::string name = parts.baseName + parts.extension;
    // The scan begins at the directory, not at the name, so that character boundaries follow from
    // the text before the name.
    std::vector<bool> second = secondBytes(parts.directory + name);
    std::size_t offset = parts.directory.size();
    for (std::size_t i = 0; i < name.size(); ++i) {
        FUZZ_CHECK(second[offset + i] || (name[i] != '\\' && name[i] != '/'), "a separator in the name");
    }
    std::string merged = mergeDosPath(parts);
    // A directory with no name or extension may come back with one backslash added; in every other
    // case the merge must match exactly.
    bool dotted = parts.baseName.empty() && parts.extension.empty() && !parts.directory.empty();
    FUZZ_CHECK(merged == rest || (dotted && merged == rest + "\\"), "merge of the split is not the path");

    std::string upper = upperCaseDosText(path);
    FUZZ_CHECK(upper.size() == path.size(), "upper-casing changed the length");
    std::vector<bool> pathSecond = secondBytes(path);
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A second byte in the range a to z belongs to a double-byte character and must stay as it
        // is.
        bool lower = path[i] >= 'a' && path[i] <= 'z' && !pathSecond[i];
        FUZZ_CHECK(upper[i] == (lower ? path[i] - 32 : path[i]), "upper-casing touched the wrong byte");
    }
    for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{8}, path.size() / 2}) {
        std::string_view cut = cutDosText(path, capacity);
        FUZZ_CHECK(cut.size() <= capacity && path.compare(0, cut.size(), cut) == 0, "cut is not a short prefix");
        // The size comparison comes first because a cut of the whole path would index pathSecond
        // past its end.
        FUZZ_CHECK(cut.size() == path.size() || !pathSecond[cut.size()], "cut inside a double-byte character");
        if (cut.size() < path.size()) {
            // The cut must be the longest that fits. With capacity 8 and a double-byte character
            // at bytes 7 and 8, a cut of 7 is right because 7 + 2 > 8; before a single byte it
            // would be too short, as 7 + 1 still fits.
            std::size_t next =
                isSjisLeadByte(static_cast<unsigned char>(path[cut.size()])) && cut.size() + 1 < path.size() ? 2 : 1;
            FUZZ_CHECK(cut.size() + next > capacity, "cut shorter than it need be");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    startFuzzProcess();
    // The first byte gives a start index of 0 to 7, which covers values below the first argument
    // and beyond the last.
    int from = data[0] % 8;
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // The last argument has no NUL after it. Pushing it here means args holds at least one entry,
    // possibly empty.
    args.push_back(current);
    checkOptions(args);
    checkNextFileArgument(args, from);
    for (const std::string& a : args) checkPath(a);
    return 0;
}
