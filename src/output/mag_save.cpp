#include "output/mag_save.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "state/picture.h"
#include "state/run.h"
#include "machine/console.h"
#include "host/host_text.h"
#include "machine/command_runner.h"
#include "host/dos_path.h"
#include "state/options.h"
#include "host/dos_files.h"
#include "messages.h"
#include "output/palette_file.h"

namespace {

constexpr std::size_t kSaverLineCapacity = 255;

std::vector<std::string> splitAtBlanks(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string_view::npos) {
        std::size_t end = text.find_first_of(" \t", at);
        words.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace

void saveAsMag(std::string_view picturePath) {
    std::string magPath = mergeDosPath({{}, {}, splitDosPath(picturePath).baseName, ".MAG"});
    // The edges in signed 16-bit arithmetic, as the rectangle's fields are.
    const ImageState& s = imageState;
    int left = static_cast<std::int16_t>(s.originColumn * 8);
    int top = s.originRow;
    int right = static_cast<std::int16_t>(static_cast<std::int16_t>(s.originColumn + s.widthBytes) * 8 - 1);
    int bottom = static_cast<std::int16_t>(s.originRow + s.height - 1);

    char line[kSaverLineCapacity + 1];
    std::snprintf(line, sizeof line, kSaverFormat, options.saverCommand.c_str(), left, top, right, bottom,
                  magPath.c_str());
    // The same command as separate words: the saver's own words, the
    // rectangle, and the MAG path whole, blanks and all.
    std::vector<std::string> arguments = splitAtBlanks(options.saverCommand);
    char rectangle[64];
    std::snprintf(rectangle, sizeof rectangle, "-s%d,%d,%d,%d", left, top, right, bottom);
    // -E alone names no saver: nothing runs, as asked.
    if (!arguments.empty()) {
        const std::string saver = sjisToHost(arguments[0]);
        arguments.emplace_back(rectangle);
        arguments.push_back(magPath);
        // A signal that ends tevo during the saver's run ends the saver
        // too, and its companion goes as it would after the run.
        if (paletteFileWritten) dosRemoveIfKilled(palettePath);
        int status = runCommand(line, arguments);
        const int error = errno;
        dosForgetRemoveIfKilled();
        if (status < 0) {
            const char* reason =
                error == E2BIG ? "the command line is longer than 123 characters" : std::strerror(error);
            hostMessage("tevo: cannot start the saver %s: %s\n", saver.c_str(), reason);
            noteItemFailed();
            noteFailure("saver-failed", reason, {}, true);
        } else if (status != 0) {
            hostMessage("tevo: the saver %s ended with status %d for %s\n", saver.c_str(), status,
                        sjisToHost(magPath).c_str());
            noteItemFailed();
            noteFailure("saver-failed", "the saver ended with status " + std::to_string(status), {}, true);
        } else {
            noteItemOutput(sjisToHost(magPath));
        }
    }
    // Only the companion this picture's loader wrote: never a file of the
    // user's that merely shares its name.
    if (paletteFileWritten) {
        dosRemove(palettePath);
        paletteFileWritten = false;
        std::erase(runRecord.itemOutputs, sjisToHost(palettePath));
    }
}
