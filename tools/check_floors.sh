#!/bin/sh
# The ground floors include nothing above them: src/state/ nothing of the
# project, src/machine/ only itself (and the message table at src/).
cd "$(dirname "$0")/../src" || exit 2
status=0
if grep -n '#include "' state/* | grep -v '#include "state/'; then
    echo "src/state/ includes another part of the project" >&2
    status=1
fi
if grep -n '#include "' machine/* | grep -v '#include "machine/\|#include "messages.h"'; then
    echo "src/machine/ includes a floor above it" >&2
    status=1
fi
exit $status
