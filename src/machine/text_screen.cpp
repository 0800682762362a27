// First cut: replaced by the real implementation.
#include "machine/text_screen.h"
void textScreenWrite(std::string_view) {}
