// The one step of the keyboard that a program other than tevo takes (the
// monitor, tests): a key into the machine's buffer. Apart from the rest of
// the keyboard, so that such a program links none of tevo's terminal and
// console handling.
#include <atomic>

#include "machine/keyboard.h"
#include "machine/machine.h"

void keyboardPush(unsigned char key) {
    if (!machineBytes()) return;
    MachineState& state = machineState();
    std::atomic_ref<std::uint32_t> head(state.keyHead);
    std::atomic_ref<std::uint32_t> tail(state.keyTail);
    std::uint32_t t = tail.load(std::memory_order_relaxed);
    if (t - head.load(std::memory_order_acquire) >= kKeyBufferSize) return;  // full: the key is lost
    state.keys[t % kKeyBufferSize] = key;
    tail.store(t + 1, std::memory_order_release);
}
