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
// From now on Ctrl-C is a key, not a signal: the terminal goes raw (when
// tevo is in the foreground; else once it is), and a SIGINT from elsewhere
// is taken as that key. The terminal's settings come back at every exit,
// also one through any signal that ends the program, and around a stop.
void keyboardTakeBreak();
// Gives the terminal its settings back (idempotent).
void keyboardRestore();
// While a child program runs: the terminal as it was before the break (its
// Ctrl-C a signal for the child), and a SIGINT not tevo's key; then raw again.
void keyboardLendTerminal();
void keyboardTakeTerminalBack();
// A run sees no key older than itself: keys put into the machine's buffer
// while no tevo ran are dropped (standard input is the run's own and stays).
void keyboardStartRun();
// Puts a key into the machine's keyboard buffer (the monitor, tests).
void keyboardPush(unsigned char key);
