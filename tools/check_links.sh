#!/bin/sh
# check_links.sh NAME=PATH...: each program or module holds no code of the
# floors it has no business with (nm -C of its defined symbols). NAME says
# which: monitor and magdsave hold no driver, options, platform operations,
# screen set-up, fade or console; a pixbuf module none of these and no
# keyboard either; tevo-view (viewer) none of the driver, options,
# platform, screen set-up, fade or keyboard; pack none of the archive
# walker, console, keyboard or option records.
driver='tevoMain\(|showPicture\(|pictureEpilogue\(|terminateProgram\(|runRecord$'
options='applyOption\(|takeHostOptions\(|options$|hostOptions$'
platform='setGraphicsMode\(|writePlaneByte\(|waitVerticalRetrace\(|pollKey\(|waitKey\('
screen='setUpScreen\(|restoreScreen\(|clearGraphics\('
fade='fadePalette\(|showPalette\('
console='console[A-Z][A-Za-z]*\(|hostMessage\('
keyboard='keyboard[A-Z][A-Za-z]*\('
walker='walkArchive\('
status=0
for program in "$@"; do
    name=${program%%=*}
    path=${program#*=}
    case $name in
        monitor | magdsave) banned="$driver|$options|$platform|$screen|$fade|$console" ;;
        pixbuf) banned="$driver|$options|$platform|$screen|$fade|$console|$keyboard" ;;
        pack) banned="$walker|$console|$keyboard|$options" ;;
        viewer) banned="$driver|$options|$platform|$screen|$fade|$keyboard" ;;
        *) echo "check_links.sh: no rule for $name" >&2; exit 2 ;;
    esac
    [ -f "$path" ] || { echo "check_links.sh: no $path" >&2; status=1; continue; }
    found=$(nm -C --defined-only "$path" | cut -d' ' -f3- | grep -E "^($banned)" | sort -u)
    if [ -n "$found" ]; then
        echo "$path holds what it must not:" >&2
        echo "$found" >&2
        status=1
    fi
done
exit $status
