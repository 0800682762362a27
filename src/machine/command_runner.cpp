// First cut: replaced by the real implementation.
#include "display/platform.h"
void runCommand(std::string_view) {}
