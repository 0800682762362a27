#include "driver/option_pass.h"

#include "host/dos_path.h"
#include "machine/console.h"
#include "messages.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

constexpr int kToneLimitPercent = 100;

// A decimal integer, optionally signed, at the start of value; what follows
// its digits is ignored. Magnitudes beyond the tone range saturate, so that
// every reading clamps to 0..100 afterwards.
std::optional<int> readNumber(std::string_view value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    if (i >= value.size() || value[i] < '0' || value[i] > '9') return std::nullopt;
    int magnitude = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (value[i] - '0');
        if (magnitude > kToneLimitPercent) magnitude = kToneLimitPercent + 1;
    }
    return negative ? -magnitude : magnitude;
}

std::int16_t clampTone(int percent) {
    if (percent > kToneLimitPercent) return kToneLimitPercent;
    if (percent < 0) return 0;
    return static_cast<std::int16_t>(percent);
}

}  // namespace

bool isOptionArgument(const char* argument) {
    if (argument[0] == '-') return true;
    // "/I" is an option; "/home/pics/cg01.ask" is a Linux absolute path.
    return argument[0] == '/' && std::strchr(argument + 1, '/') == nullptr;
}

void applyOption(const char* argument) {
    if (argument[0] == '\0' || argument[1] == '\0') return;
    char letter = argument[1];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    std::string_view value(argument + 2);
    switch (letter) {
        case '?':
        case 'H':
            options.help = true;
            break;
        case 'C':
            options.clear = true;
            break;
        case 'I':
            options.info = true;
            break;
        case 'R':
            options.paletteFile = true;
            break;
        case 'M':
            options.paletteFile = true;
            options.magSave = true;
            break;
        case 'E':
            options.paletteFile = true;
            options.magSave = true;
            options.saverCommand = cutDosText(value, kSaverCommandCapacity);
            break;
        case 'T':
            options.textOff = true;
            break;
        case 'X':
            options.extract = true;
            options.extractPrefix = cutDosText(value, kExtractPrefixCapacity);
            break;
        case 'V':
            options.tonePercent = clampTone(readNumber(value).value_or(50));
            break;
        case 'K':
            options.keyWait = true;
            options.finalTonePercent = clampTone(readNumber(value).value_or(options.tonePercent));
            break;
        default:
            break;
    }
}

int nextFileArgument(int count, const char* const* arguments, int from) {
    for (int i = from < 1 ? 1 : from; i < count; ++i) {
        if (!isOptionArgument(arguments[i])) return i;
    }
    return 0;
}

// Both texts are written unchanged: a "%" in them is a plain character.
void printBannerAndUsage() {
    consoleWrite(kBannerLine1);
    consoleWrite(kBannerLine2);
    consoleWrite(kUsageText);
}

// The English pointer goes past the console, so the machine's text screen
// keeps the program's own text.
void printUsage() {
    printBannerAndUsage();
    consoleFlush();
    std::fputs(kUsagePointer, stdout);
}
