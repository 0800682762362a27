/*
 * Detects a changed screen by comparing the machine's live memory with a kept copy, so callers can
 * skip needless redraws.
 */
#include "monitor/monitor.h"

#include "machine/machine.h"

#include <cstring>

bool takeShownMachine(ShownMachine& shown) {
    const std::uint8_t* machine = machineBytes();
    bool changed = shown.textHidden != machineState().textHidden;
    shown.textHidden = machineState().textHidden;
    if (std::memcmp(shown.graphics.data(), machine, kShownBytes) != 0) {
        std::memcpy(shown.graphics.data(), machine, kShownBytes);
        changed = true;
    }
    // Checked even when the graphics already differed, or this copy would stay old.
    if (std::memcmp(shown.text.data(), machine + kTextScreenOffset, kTextScreenBytes) != 0) {
        std::memcpy(shown.text.data(), machine + kTextScreenOffset, kTextScreenBytes);
        changed = true;
    }
    return changed;
}
