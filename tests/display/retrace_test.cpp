#include <gtest/gtest.h>

#include <chrono>

#include "display/platform.h"
#include "machine/machine.h"

namespace {

long long currentFrame() {
    const double nowS = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return static_cast<long long>(nowS * kRefreshHz);
}

}  // namespace

// A fade step per frame: consecutive waits never end in the same retrace.
TEST(VerticalRetrace, EachWaitEndsInAFrameOfItsOwn) {
    useMemoryMachine();
    waitVerticalRetrace();
    const long long first = currentFrame();
    for (int step = 0; step < 5; ++step) waitVerticalRetrace();
    // Five frames later; one frame of slack for rounding at either end.
    EXPECT_GE(currentFrame() - first, 4);
    EXPECT_EQ(machineState().retraceCount, 6u);
}
