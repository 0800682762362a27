// Minimal first cut: bytes straight through.
#include "machine/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void consoleWrite(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void consolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void consolePutLine(std::string_view text) {
    consoleWrite(text);
    consoleWrite("\n");
}

void consoleWriteControl(std::string_view sequence) {
    std::fwrite(sequence.data(), 1, sequence.size(), stderr);
}

void consoleFlush() {
    std::fflush(stdout);
    std::fflush(stderr);
}
