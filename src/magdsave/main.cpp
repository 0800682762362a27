#include "magdsave/magdsave.h"

int main(int argc, char** argv) { return magdsaveMain(argc, argv); }
