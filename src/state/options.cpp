/*
 * Defines both option records; resetOptions assigns fresh ones, restoring the defaults.
 */
#include "state/options.h"

Options options;
HostOptions hostOptions;

void resetOptions() {
    options = Options{};
    hostOptions = HostOptions{};
}
