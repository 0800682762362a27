// First cut: replaced by the real implementation.
#include "output/mag_save.h"
void saveAsMag(std::string_view) {}
