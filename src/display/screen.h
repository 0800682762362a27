// Screen set-up and teardown.
#pragma once

void setUpScreen();
void clearGraphics();
void restoreScreen();
