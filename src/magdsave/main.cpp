#include "magdsave/magdsave.h"

#include <csignal>

int main(int argc, char** argv) {
    // A write past the file-size limit fails with a message, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    return magdsaveMain(argc, argv);
}
