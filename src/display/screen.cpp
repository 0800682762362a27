// First cut: replaced by the real implementation.
#include "display/screen.h"
void setUpScreen() {}
void clearGraphics() {}
void restoreScreen() {}
