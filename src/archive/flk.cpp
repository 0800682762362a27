// First cut: replaced by the real implementation.
#include "archive/flk.h"
int walkArchive(std::string_view, std::string_view) { return 0; }
