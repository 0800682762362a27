// The MS-DOS console. Texts are Shift-JIS; they are converted to the
// locale's codeset on the way out. The PC-9801 console sequences are
// translated for a terminal and dropped into a pipe or a file, unless a
// mode says otherwise. Everything written to standard output also reaches
// the machine's text screen.
#pragma once

#include <string>
#include <string_view>

// How the console's sequences reach the host streams. Automatic: translated
// on a terminal (no colours under NO_COLOR, nothing under TERM=dumb),
// dropped elsewhere. Raw: every byte as the program writes it. Ansi:
// translated, wherever the stream goes. Set before the first write.
enum class ConsoleMode { Automatic, Raw, Ansi };
void consoleSetMode(ConsoleMode mode);
// While buffer is set, the console's text for standard output is appended
// to it instead (plain, in the locale's codeset), and so is a copy of every
// host message: for a caller that reports in a form of its own (--json).
// Set it before the first write.
void consoleCapture(std::string* buffer);

// Formatted output to standard output (printf). Every %s argument is a name
// from outside: its control bytes are shown as a replacement character
// wherever the console translates.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes text unchanged to standard output.
void consoleWrite(std::string_view text);
// Writes text and one more line feed (the line-output operation).
void consolePutLine(std::string_view text);
// Writes a console control sequence to the standard error stream.
void consoleWriteControl(std::string_view sequence);
// Lines written to standard output since the last mark: the terminal view
// keeps a picture's name line and what followed it in sight.
void consoleMarkLine();
int consoleLinesSinceMark();

// Whether standard output is a terminal (a person reads it).
bool consoleOnTerminal();
// Pushes what was written out to the host (before a child runs, at exit).
void consoleFlush();
// Shows a terminal cursor that a translated "\e[>5h" hid; safe in a signal
// handler. Runs at exit by itself.
void consoleRestoreTerminal();

// A message of the host (English, in the locale's codeset) on standard
// error, after standard output is flushed so that it follows the text it
// concerns. printf, with the control bytes of every %s argument shown as a
// replacement character.
void hostMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The one English note about a failure, on standard error: "tevo: PATH:
// reason", or "tevo: PATH:INSIDE: reason" for what lies inside a container
// (PATH the archive or disk image, INSIDE the path in it). With
// --console=raw the notes are held back until hostTellHeldNotes, so that
// the program's own bytes (its closing sequences too) come first.
void hostFailureNote(std::string_view path, std::string_view inside, std::string_view reason);
void hostTellHeldNotes();

// Around a stop: the hidden cursor shown, and hidden again on the return.
// Safe in a signal handler.
void consoleSuspendTerminal();
void consoleResumeTerminal();
