// Screen set-up and teardown.
#pragma once

// 0, or -1 on a high-resolution machine after its message: the caller then
// ends the run with exit code 1.
int setUpScreen();
void clearGraphics();
void restoreScreen();
