#include "driver/driver.h"

#include "archive/flk.h"
#include "decode/ask.h"
#include "decode/tg2.h"
#include "display/palette.h"
#include "display/platform.h"
#include "display/screen.h"
#include "host/dos_path.h"
#include "driver/host_options.h"
#include "driver/options.h"
#include "driver/run_report.h"
#include "host/host_text.h"
#include "state/run.h"
#include "machine/console.h"
#include "host/dos_files.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "view/terminal_view.h"
#include "machine/text_screen.h"
#include "output/png_queue.h"
#include "state/identity.h"
#include "messages.h"
#include "output/mag_save.h"
#include "output/palette_file.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

TerminalGraphics terminalGraphicsFor(TerminalView view) {
    switch (view) {
        case TerminalView::Off:
            return TerminalGraphics::None;
        case TerminalView::Detect:
            return TerminalGraphics::Detect;
        case TerminalView::Symbols:
            return TerminalGraphics::Symbols;
        case TerminalView::Sixels:
            return TerminalGraphics::Sixels;
        case TerminalView::Kitty:
            return TerminalGraphics::Kitty;
    }
    return TerminalGraphics::None;
}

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

void reportUnconvertible(const char* hostText) { hostMessage("tevo: %s: has no Shift-JIS form; ignored\n", hostText); }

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
    if (extension == ".FLK")
        kind = FileKind::Archive;
    else if (extension == ".ASK")
        kind = FileKind::Ask;
    else if (extension == ".TG2")
        kind = FileKind::Tg2;
    else
        return false;
    return true;
}

const char* kindWord(FileKind kind) {
    return kind == FileKind::Archive ? "archive" : kind == FileKind::Ask ? "ask" : "tg2";
}

// The file or archive in work, for PNG names and reports (host text).
struct InWork {
    std::string path;        // the file as the argument reaches it, in the host's case
    std::string pngName;     // the PNG name of the file, without ".png"
    bool inArchive = false;  // members of path are being shown
};
InWork inWork;

// The console's text while --json reports instead.
std::string capturedText;

// PNG names written in this run: a later picture of the same name gets a
// suffix instead of replacing the earlier one.
std::set<std::string> pngNamesTaken;

std::string uniquePngName(const std::string& name) {
    if (pngNamesTaken.insert(name).second) return name;
    for (int k = 2;; ++k) {
        std::string candidate = name + "~" + std::to_string(k);
        if (pngNamesTaken.insert(candidate).second) {
            std::string directory = sjisToHost(hostOptions.pngDirectory);
            hostMessage("tevo: %s/%s.png was written earlier in this run; this picture goes to %s/%s.png\n",
                        directory.c_str(), name.c_str(), directory.c_str(), candidate.c_str());
            return candidate;
        }
    }
}

// Pictures are numbered in the order of the run, so that a PNG that fails
// once it is queued (written on another thread) finds its picture: the one
// in work is marked failed, one counted as shown is counted as failed.
std::uint64_t pictureNumber = 0;
bool pictureInWorkOpen = false;
PictureKind pictureInWorkKind = PictureKind::Ask;  // for its PNG's identity
std::string pictureInWorkPng;
std::vector<char> countedShown;  // by picture number

void onLatePngFailure(std::uint64_t picture) {
    if (picture == pictureNumber && pictureInWorkOpen) {
        noteItemFailed();
        std::erase(runTally.itemOutputs, pictureInWorkPng);
    } else if (picture < countedShown.size() && countedShown[picture]) {
        countedShown[picture] = 0;
        --runTally.shown;
        ++runTally.failed;
    }
}

// The item in work begins: nothing failed, nothing written yet.
void beginItem() {
    runTally.itemFailed = false;
    runTally.itemOutputs.clear();
}

// The console's text of the item in work, less its name line and the -I
// lines: what went wrong, when anything did.
std::string failureText() {
    std::string text;
    std::size_t at = 0;
    while (at < capturedText.size()) {
        std::size_t end = capturedText.find('\n', at);
        std::string line = capturedText.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? capturedText.size() : end + 1;
        bool nameLine = line.size() >= 2 && line.front() == '"' && line.back() == '"';
        if (nameLine || line.starts_with("-->") || line.starts_with("Type     :") || line.starts_with("Size     :"))
            continue;
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        if (!text.empty()) text += '\n';
        text += line.substr(first);
    }
    capturedText.clear();
    return text;
}

// Counts the item that ends and, with --json, reports it.
void endItem(ItemReport report, bool failed) {
    if (failed) ++runTally.failed;
    report.outputs = runTally.itemOutputs;
    if (hostOptions.json) {
        std::string failure = failureText();
        if (failed) report.failure = failure.empty() ? "failed" : failure;
        writeItemReport(report);
    }
    beginItem();
}

void reportNotFound(const std::string& searchPath) {
    consolePrintf(kNotFoundFormat, searchPath.c_str());
    ItemReport report;
    report.path = sjisToHost(searchPath);
    endItem(report, true);
}

// --list: an archive's members with their places, or a picture file alone.
void listMatch(const std::string& fullPath, FileKind kind) {
    if (kind != FileKind::Archive) {
        DosFile* file = dosOpenRead(fullPath);
        if (!file) {
            consolePutLine(kOpenFailedLine);
            ++runTally.failed;
            return;
        }
        writeListLine({}, inWork.path, 0, dosFileLength(file), kindWord(kind), fullPath);
        dosClose(file);
        ++runTally.shown;
        return;
    }
    DosFile* archive = dosOpenRead(fullPath);
    FlkEntry directory[kFlkEntryCount];
    if (!archive) {
        consolePrintf(kArchiveOpenFormat, fullPath.c_str());
        ++runTally.failed;
        return;
    }
    int status = dosRead(archive, directory, sizeof directory);
    dosClose(archive);
    if (status != 0) {
        consoleWrite(kHeaderReadError);
        ++runTally.failed;
        return;
    }
    for (int i = 0; i < kFlkMemberLimit && directory[i].name[0] != '\0'; ++i) {
        ByteOrder order = memberByteOrder(directory[i], directory[i + 1]);
        std::string name = memberFileName(directory[i]);
        std::string_view extension = splitDosPath(name).extension;
        const char* word = extension == ".ASK" ? "ask" : extension == ".TG2" ? "tg2" : "other";
        writeListLine(inWork.path, sjisToHost(name),
                      static_cast<std::int64_t>(kFlkDirectoryBytes) + entryOffset(directory[i], order),
                      memberLength(directory[i], directory[i + 1], order), word, fullPath + "/" + name);
        ++runTally.shown;
    }
}

// foundName comes from a directory search, upper-cased already; foundHost
// is its name on the host.
void processMatch(const DosPath& argumentParts, std::string_view foundName, std::string_view foundHost) {
    DosPath found = splitDosPath(foundName);
    FileKind kind;
    if (!kindFromExtension(found.extension, kind)) return;
    const std::string& baseName = found.baseName;
    std::string name = baseName + found.extension;
    std::string fullPath = mergeDosPath({argumentParts.drive, argumentParts.directory, baseName, found.extension});
    inWork.path =
        sjisToHost(mergeDosPath({argumentParts.drive, argumentParts.directory, {}, {}})) + std::string(foundHost);
    inWork.pngName = foundHost;
    if (hostOptions.list) {
        listMatch(fullPath, kind);
        return;
    }
    consolePrintf(kNameLineFormat, name.c_str());
    notePictureInWork(name);
    beginItem();

    if (kind == FileKind::Archive) {
        inWork.inArchive = true;
        int status = walkArchive(fullPath, options.extractPrefix, options.extract, showPicture);
        inWork.inArchive = false;
        ItemReport report;
        report.path = inWork.path;
        report.kind = "archive";
        endItem(report, status != 0);
        return;
    }
    DosFile* file = dosOpenRead(fullPath);
    if (!file) {
        palettePath = mergeDosPath({{}, {}, baseName, ".RGB"});
        paletteFileWritten = false;
        consolePutLine(kOpenFailedLine);
        ItemReport report;
        report.path = inWork.path;
        report.kind = kindWord(kind);
        endItem(report, true);
        return;
    }
    showPicture(file, fullPath, dosFileLength(file), kind == FileKind::Ask ? PictureKind::Ask : PictureKind::Tg2);
    dosClose(file);
}

void searchAndProcess(const std::string& searchPath, const DosPath& argumentParts, bool reportMissing) {
    DosSearch search;
    if (!dosFindFirst(searchPath, search)) {
        if (reportMissing) reportNotFound(searchPath);
        return;
    }
    do {
        processMatch(argumentParts, search.found, search.foundHost);
    } while (dosFindNext(search));
}

// Every file of a directory in sorted order, then with --recursive each
// subdirectory the same way, in sorted order.
void processDirectory(const std::string& directory) {
    // A separator too many is harmless; one too few would name another file.
    const std::string prefix = directory + "\\";
    searchAndProcess(prefix + "*.*", splitDosPath(prefix + "*.*"), false);
    if (!hostOptions.recursive) return;
    for (const std::string& sub : dosSubdirectories(directory)) processDirectory(prefix + sub);
}

void processFileArgument(std::string_view argument) {
    std::string searchPath = upperCaseDosText(argument);
    if (dosIsDirectory(searchPath)) {
        processDirectory(searchPath);
        return;
    }
    DosPath argumentParts = splitDosPath(searchPath);
    if (argumentParts.extension.empty()) {
        argumentParts.extension = ".*";
        searchPath = mergeDosPath(argumentParts);
    }
    searchAndProcess(searchPath, argumentParts, true);
}

// The last line of a run in which anything failed; the exit code then
// becomes 2 (a stop of the Parts keeps its own).
int finishTally(int exitCode) {
    if (runTally.failed == 0) return exitCode;
    std::string counts;
    if (hostOptions.list) {
        counts = std::to_string(runTally.shown) + " listed";
    } else {
        if (!options.extract || runTally.shown > 0) counts = std::to_string(runTally.shown) + " shown";
        if (options.extract) counts += (counts.empty() ? "" : ", ") + std::to_string(runTally.extracted) + " extracted";
    }
    hostMessage("tevo: %s, %d failed\n", counts.c_str(), runTally.failed);
    return exitCode == 0 ? 2 : exitCode;
}

}  // namespace

void showPicture(DosFile* stream, std::string_view picturePath, std::int32_t length, PictureKind kind) {
    palettePath = mergeDosPath({{}, {}, splitDosPath(picturePath).baseName, ".RGB"});
    paletteFileWritten = false;
    // A member is told apart by its archive: ARCHIVE.FLK/MEMBER.EXT.
    std::string pngName = inWork.inArchive ? inWork.pngName + "/" + sjisToHost(picturePath) : inWork.pngName;
    beginItem();
    ++pictureNumber;
    pictureInWorkOpen = true;
    pictureInWorkKind = kind;
    pictureInWorkPng.clear();
    if (options.clear) clearGraphics();
    int status = kind == PictureKind::Ask ? loadAskPicture(stream, length) : loadTg2(stream, length);
    pictureEpilogue(picturePath, status, pngName);
    ItemReport report;
    report.path = inWork.inArchive ? sjisToHost(picturePath) : inWork.path;
    if (inWork.inArchive) report.archive = inWork.path;
    report.kind = kind == PictureKind::Ask ? "ask" : "tg2";
    report.picture = true;
    report.drawn = status == 0;
    // --json tells what became of each picture's PNG in its own line.
    if (hostOptions.json) finishPicturePngs();
    pictureInWorkOpen = false;
    bool failed = status != 0 || runTally.itemFailed;
    if (!failed) {
        ++runTally.shown;
        countedShown.resize(pictureNumber + 1);
        countedShown[pictureNumber] = 1;
    }
    endItem(report, failed);
}

void pictureEpilogue(std::string_view picturePath, int pictureStatus, const std::string& pngName) {
    bool drawn = pictureStatus == 0;
    if (drawn && !hostOptions.pngDirectory.empty()) {
        std::string target;
        const DosPath parts = splitDosPath(picturePath);
        const PictureIdentity identity =
            identityOfImage(imageState, pictureInWorkKind, askType, sjisToHost(parts.baseName + parts.extension));
        int status =
            queuePicturePng(hostOptions.pngDirectory, uniquePngName(pngName), pictureNumber, &identity, &target);
        if (status < 0) noteItemFailed();
        if (status == 0 && !target.empty()) {
            noteItemOutput(target);
            pictureInWorkPng = target;
        }
    }
    if (drawn || options.keyWait) drawTerminalView(terminalGraphicsFor(hostOptions.view));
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
        std::erase(runTally.itemOutputs, sjisToHost(palettePath));
    }
}

void terminateProgram(int exitCode) {
    restoreScreen();
    if (options.keyWait) fadePalette();
    flushKeys();
    keyboardRestore();
    consoleFlush();
    finishPicturePngs();  // their failures are told, and counted, before the count
    exitCode = finishTally(exitCode);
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
    if (hostOptions.json) consoleCapture(&capturedText);
    setLatePngFailureHandler(onLatePngFailure);
    // --list reads the archives' directories only: no machine, no screen.
    if (!hostOptions.list) {
        if (takeMachine() != 0) return 1;
        if (setUpScreen() != 0) terminateProgram(1);
        ignoreBreak();
    }
    auto processArgument = [&](int i) {
        if (arguments.convertible[i]) {
            processFileArgument(dosArgv[i]);
        } else {
            reportUnconvertible(argv[i]);
        }
    };
    for (int i = nextFileArgument(endOfOptions, dosArgv, 1); i != 0;
         i = nextFileArgument(endOfOptions, dosArgv, i + 1)) {
        processArgument(i);
    }
    for (int i = endOfOptions + 1; i < argc; ++i) processArgument(i);
    if (hostOptions.list) endEarly(finishTally(0));
    terminateProgram(0);
}
