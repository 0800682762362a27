// Minimal first cut: keys from standard input only.
#include "machine/keyboard.h"

#include <poll.h>
#include <unistd.h>

int keyboardPoll() {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return -1;
    unsigned char c = 0;
    return read(0, &c, 1) == 1 ? c : -1;
}
int keyboardWait() {
    unsigned char c = 0;
    return read(0, &c, 1) == 1 ? c : '\r';
}
void keyboardFlush() {}
void keyboardTakeBreak() {}
void keyboardRestore() {}
void keyboardPush(unsigned char) {}
