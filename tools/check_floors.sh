#!/bin/sh
# Every folder of src/ and the folders it may include from, one line each;
# an include of any other folder of the project fails. "pages" is the
# generated help texts, messages.h the program's message table.
table=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$0")/../src" || exit 2
status=0
while read -r folder allowed; do
    folder=${folder%:}
    [ -d "$folder" ] || { echo "tools/check_floors.sh: no folder src/$folder" >&2; status=1; continue; }
    for used in $(grep -ho '#include "[a-z_]*[/.]' "$folder"/* | sed 's/#include "//; s/[/.]$//' | sort -u); do
        [ "$used" = "$folder" ] && continue
        case " $allowed " in *" $used "*) continue ;; esac
        echo "src/$folder/ includes $used/, which is not among: $allowed" >&2
        grep -n "#include \"$used[/.]" "$folder"/* >&2
        status=1
    done
done <<'FLOORS'
state:
host: state
image: state host
machine: state host
video: state host machine
view: state host machine
display: state host machine video messages
decode: state host machine video messages
output: state host machine messages
archive: state host machine decode output messages
driver: state host image machine view display decode output archive pages messages
magdsave: state host machine output pages
monitor: state host machine view pages
viewer: state host machine view decode archive monitor pages
pack: state host image output decode archive pages
lib: state decode archive pack
desktop: state host decode pack
FLOORS
for folder in */; do
    grep -q "^${folder%/}:" "$table" || { echo "src/$folder has no line in tools/check_floors.sh" >&2; status=1; }
done
exit $status
