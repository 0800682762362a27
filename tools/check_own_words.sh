#!/bin/sh
# The code speaks for itself: no tracked source, test, comment or script
# refers to a document outside the tree by its sections ("Part 4.1", "the
# Parts"). Prints each offending line; status 1 then.
cd "$(dirname "$0")/.." || exit 2
self=tools/$(basename "$0")
words='\bParts?\b|\bPart'"'"'s\b'
hits=$(git ls-files -- src tests bench fuzz tools scripts python web debian man CMakeLists.txt 2>/dev/null |
    grep -v "^$self\$" | xargs -d '\n' grep -nIE "$words" 2>/dev/null)
[ -z "$hits" ] && exit 0
echo "$hits" >&2
echo "these lines cite an outside document by its sections; say what the code relies on in its own words" >&2
exit 1
