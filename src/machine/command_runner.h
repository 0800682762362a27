// The command interpreter of the machine: a child program started without
// a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Runs a program and waits for it to end.
// There is no command interpreter: arguments[0] is the program, looked up
// beside the running program, then on PATH; every argument reaches it as it
// is, so no name can change what runs. line is the command as a DOS command
// line would carry it: nothing runs when it is over 123 characters. Reports
// nothing itself: returns the program's exit status (128 + the signal that
// ended it), or -1 with errno when it could not be started (E2BIG: the line
// is too long; ENOENT: no such program; EILSEQ: an argument with no form in
// the host's codeset; or the reason fork or exec gave). Texts are Shift-JIS.
int runCommand(std::string_view line, const std::vector<std::string>& arguments);
