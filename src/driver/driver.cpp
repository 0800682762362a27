#include "driver/driver.h"

#include "archive/flk.h"
#include "decode/ask.h"
#include "decode/tg2.h"
#include "display/palette.h"
#include "display/platform.h"
#include "display/screen.h"
#include "machine/dos_path.h"
#include "driver/host_options.h"
#include "driver/options.h"
#include "machine/console.h"
#include "machine/dos_files.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/terminal_view.h"
#include "machine/text_screen.h"
#include "output/png_queue.h"
#include "messages.h"
#include "output/mag_save.h"
#include "output/palette_file.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

enum class FileKind { Archive, Ask, Tg2 };

// The arguments in Shift-JIS. One with no Shift-JIS form keeps its host
// bytes and is marked: it can name no DOS file and set no option.
struct DosArguments {
    std::vector<std::string> texts;
    std::vector<bool> convertible;
};

DosArguments convertArguments(int argc, char** argv) {
    DosArguments arguments;
    for (int i = 0; i < argc; ++i) {
        bool ok = false;
        std::string text = hostToSjis(argv[i], &ok);
        arguments.convertible.push_back(ok);
        arguments.texts.push_back(ok ? std::move(text) : std::string(argv[i]));
    }
    return arguments;
}

void reportUnconvertible(const char* hostText) {
    hostMessage("tevo: %s: has no Shift-JIS form; ignored\n", hostText);
}

// The machine for this run, kept from every other tevo until the exit. Both
// report their own failures.
int takeMachine() {
    if (openMachine() != 0 || lockMachineForRun() != 0) return -1;
    keyboardStartRun();
    textScreenStartRun();
    return 0;
}

[[noreturn]] void endEarly(int exitCode) {
    consoleFlush();
    std::exit(exitCode);
}

bool kindFromExtension(std::string_view extension, FileKind& kind) {
    if (extension == ".FLK") kind = FileKind::Archive;
    else if (extension == ".ASK") kind = FileKind::Ask;
    else if (extension == ".TG2") kind = FileKind::Tg2;
    else return false;
    return true;
}

// foundName comes from a directory search, upper-cased already.
void processMatch(const DosPath& argumentParts, std::string_view foundName) {
    DosPath found = splitDosPath(foundName);
    FileKind kind;
    if (!kindFromExtension(found.extension, kind)) return;
    const std::string& baseName = found.baseName;
    std::string name = baseName + found.extension;
    consolePrintf(kNameLineFormat, name.c_str());
    notePictureInWork(name);
    std::string fullPath = mergeDosPath({argumentParts.drive, argumentParts.directory, baseName, found.extension});

    if (kind == FileKind::Archive) {
        walkArchive(fullPath, options.extractPrefix, options.extract, showPicture);
        return;
    }
    DosFile* file = dosOpenRead(fullPath);
    if (!file) {
        palettePath = mergeDosPath({{}, {}, baseName, ".RGB"});
        paletteFileWritten = false;
        consolePutLine(kOpenFailedLine);
        return;
    }
    showPicture(file, fullPath, dosFileLength(file), kind == FileKind::Ask ? PictureKind::Ask : PictureKind::Tg2);
    dosClose(file);
}

void processFileArgument(std::string_view argument) {
    std::string searchPath = upperCaseDosText(argument);
    DosPath argumentParts = splitDosPath(searchPath);
    if (argumentParts.extension.empty()) {
        argumentParts.extension = ".*";
        searchPath = mergeDosPath(argumentParts);
    }
    DosSearch search;
    if (!dosFindFirst(searchPath, search)) {
        consolePrintf(kNotFoundFormat, searchPath.c_str());
        return;
    }
    do {
        processMatch(argumentParts, search.found);
    } while (dosFindNext(search));
}

}  // namespace

void showPicture(DosFile* stream, std::string_view picturePath, std::int32_t length, PictureKind kind) {
    palettePath = mergeDosPath({{}, {}, splitDosPath(picturePath).baseName, ".RGB"});
    paletteFileWritten = false;
    if (options.clear) clearGraphics();
    int status = kind == PictureKind::Ask ? loadAskPicture(stream, length) : loadTg2(stream, length);
    pictureEpilogue(picturePath, status);
}

void pictureEpilogue(std::string_view picturePath, int pictureStatus) {
    bool drawn = pictureStatus == 0;
    if (drawn && !hostOptions.pngDirectory.empty()) {
        queuePicturePng(hostOptions.pngDirectory, splitDosPath(picturePath).baseName);
    }
    if (drawn || options.keyWait) drawTerminalView(hostOptions.view);
    bool ctrlC = options.keyWait ? waitKey() : pollKey();
    if (ctrlC) {
        consolePutLine(kAbortLine);
        terminateProgram(1);
    }
    // A picture that was not drawn has no rectangle of its own to save; a
    // palette file it left is still only the saver's companion.
    if (options.magSave && drawn) {
        saveAsMag(picturePath);
    } else if (options.magSave && paletteFileWritten) {
        dosRemove(palettePath);
    }
}

void terminateProgram(int exitCode) {
    restoreScreen();
    if (options.keyWait) fadePalette();
    flushKeys();
    keyboardRestore();
    consoleFlush();
    std::exit(exitCode);
}

int tevoMain(int argc, char** argv) {
    // Only what the run uses: the codeset (names, the console) and the
    // language of the system's error texts. Each category is a file to find
    // and map.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    if (takeHostOptions(argc, argv) != 0) return 1;
    if (hostOptions.version) {
        std::printf("tevo %s\n", TEVO_VERSION);
        return 0;
    }
    DosArguments arguments = convertArguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& text : arguments.texts) pointers.push_back(text.c_str());
    const char* const* dosArgv = pointers.data();
    // Arguments after "--" are files whatever they begin with.
    const int endOfOptions = hostOptions.endOfOptions;

    bool hasFileArgument = endOfOptions + 1 < argc;
    for (int i = 1; i < endOfOptions; ++i) {
        if (!isOptionArgument(dosArgv[i])) {
            hasFileArgument = true;
        } else if (arguments.convertible[i]) {
            applyOption(dosArgv[i]);
        } else if (!arguments.texts[i].starts_with("--")) {
            reportUnconvertible(argv[i]);
        }
    }

    if (options.clear && !hasFileArgument) {
        if (takeMachine() != 0) return 1;
        clearGraphics();
        endEarly(0);
    }
    if (hostOptions.help) {
        printHelp();
        endEarly(0);
    }
    if (options.help || !hasFileArgument) {
        printUsage();
        endEarly(0);
    }
    if (takeMachine() != 0) return 1;
    if (setUpScreen() != 0) terminateProgram(1);
    ignoreBreak();
    auto processArgument = [&](int i) {
        if (arguments.convertible[i]) {
            processFileArgument(dosArgv[i]);
        } else {
            reportUnconvertible(argv[i]);
        }
    };
    for (int i = nextFileArgument(endOfOptions, dosArgv, 1); i != 0; i = nextFileArgument(endOfOptions, dosArgv, i + 1)) {
        processArgument(i);
    }
    for (int i = endOfOptions + 1; i < argc; ++i) processArgument(i);
    terminateProgram(0);
}
