// The MS-DOS console. Texts are Shift-JIS; they are converted to the
// locale's codeset on the way out. The PC-9801 console sequences are
// translated for a terminal and written as given to anything else.
// Everything written to standard output also reaches the machine's text
// screen.
#pragma once

#include <string_view>

// Formatted output to standard output (printf).
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes text unchanged to standard output.
void consoleWrite(std::string_view text);
// Writes text and one more line feed (the line-output operation).
void consolePutLine(std::string_view text);
// Writes a console control sequence to the standard error stream.
void consoleWriteControl(std::string_view sequence);
// Pushes what was written out to the host (before a child runs, at exit).
void consoleFlush();
// Shows a terminal cursor that a translated "\e[>5h" hid; safe in a signal
// handler. Runs at exit by itself.
void consoleRestoreTerminal();
