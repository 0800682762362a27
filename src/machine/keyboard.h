// The keyboard: keys come from the machine's keyboard buffer (the monitor's
// window) and from the terminal. When standard input is not a terminal its
// bytes are the keys; at its end a key other than Ctrl-C is reported.
#pragma once

inline constexpr int kCtrlC = 0x03;

// Takes a waiting key, never waits: the character, or -1 when none waits.
int keyboardPoll();
// Waits for a key and returns it.
int keyboardWait();
// Drops every waiting key.
void keyboardFlush();
// From now on Ctrl-C is a key, not a signal: the terminal goes raw. Its
// settings come back at every exit, also one through a signal.
void keyboardTakeBreak();
// Gives the terminal its settings back (idempotent).
void keyboardRestore();
// A run sees no key older than itself: keys put into the machine's buffer
// while no tevo ran are dropped (standard input is the run's own and stays).
void keyboardStartRun();
// Puts a key into the machine's keyboard buffer (the monitor, tests).
void keyboardPush(unsigned char key);
