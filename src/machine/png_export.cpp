// First cut: replaced by the real implementation.
#include "machine/png_export.h"
int exportPicturePng(std::string_view, std::string_view) { return 0; }
