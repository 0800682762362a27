#include <cerrno>
#include <clocale>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/flk.h"
#include "display/platform.h"
#include "display/screen.h"
#include "driver/driver.h"
#include "driver/host_options.h"
#include "driver/option_pass.h"
#include "driver/run_report.h"
#include "driver/run_steps.h"
#include "host/dos_files.h"
#include "host/dos_path.h"
#include "host/host_text.h"
#include "host/sjis.h"
#include "image/image_drive.h"
#include "machine/console.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/text_screen.h"
#include "messages.h"
#include "output/png_queue.h"
#include "view/terminal_view.h"
#include "state/run.h"

namespace {

// What a file argument names: an archive, or a picture of its kind.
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

// A file argument with no Shift-JIS form names no DOS file: it fails.
void reportUnconvertibleFile(const char* hostText) {
    beginItem();
    noteFailure("skipped-name", "has no Shift-JIS form; ignored");
    ItemReport report;
    report.path = hostText;
    report.shown = hostText;
    endItem(report, true);
}

// The machine for this run, kept from every other tevo until the exit. Both
// report their own failures.
int takeMachine() {
    if (hostOptions.memoryMachine) {
        useMemoryMachine();
    } else if (openMachine() != 0 || lockMachineForRun() != 0) {
        return -1;
    }
    keyboardStartRun();
    textScreenStartRun();
    return 0;
}

bool kindFromExtension(std::string_view extension, FileKind& kind) {
    PictureKind picture;
    if (extension == ".FLK")
        kind = FileKind::Archive;
    else if (pictureKindOfExtension(extension, picture))
        kind = picture == PictureKind::Ask ? FileKind::Ask : FileKind::Tg2;
    else
        return false;
    return true;
}

const char* kindWord(FileKind kind) {
    return kind == FileKind::Archive ? "archive" : kind == FileKind::Ask ? "ask" : "tg2";
}

// The argument as given is the path of what was not found.
void reportNotFound(const std::string& searchPath, const std::string& argument) {
    consolePrintf(kNotFoundFormat, searchPath.c_str());
    const bool pattern = searchPath.find_first_of("*?") != std::string::npos;
    noteFailure("not-found", pattern ? "nothing matches" : "no such file");
    ItemReport report;
    report.path = sjisToHost(argument);
    report.shown = sjisToHost(searchPath);
    endItem(report, true);
}

// Why a file or an archive could not be opened (errno), for its note.
void noteOpenFailure(int error) {
    const char* code = error == ENOENT                     ? "not-found"
                       : error == EACCES || error == EPERM ? "permission-denied"
                                                           : "read-failed";
    noteFailure(code, std::string("cannot open it: ") + std::strerror(error));
}
// --list: an archive's members with their places, or a picture file alone.
// A failure is a line of the program's and a note, as when showing.
void listMatch(const std::string& fullPath, FileKind kind) {
    const RunRecord::InWork& inWork = runRecord.inWork;
    auto failed = [&](const char* code, const std::string& reason) {
        noteFailure(code, reason);
        ItemReport report;
        report.path = inWork.path;
        report.inside = inWork.inside;
        report.shown = inWork.shown;
        report.kind = kindWord(kind);
        endItem(report, true);
    };
    if (kind != FileKind::Archive) {
        errno = 0;
        DosFile* file = dosOpenRead(fullPath);
        if (!file) {
            const int error = errno;
            consolePutLine(kOpenFailedLine);
            noteOpenFailure(error);
            failed(runRecord.failure.code.c_str(), runRecord.failure.reason);
            return;
        }
        writeListLine(inWork.path, inWork.inside, inWork.shown, 0, dosFileLength(file), kindWord(kind));
        dosClose(file);
        ++runRecord.shown;
        return;
    }
    errno = 0;
    DosFile* archive = dosOpenRead(fullPath);
    FlkEntry directory[kFlkEntryCount];
    if (!archive) {
        const int error = errno;
        consolePrintf(kArchiveOpenFormat, fullPath.c_str());
        noteOpenFailure(error);
        failed(runRecord.failure.code.c_str(), runRecord.failure.reason);
        return;
    }
    int status = dosRead(archive, directory, sizeof directory);
    dosClose(archive);
    if (status != 0) {
        consoleWrite(kHeaderReadError);
        failed("cut-short", "cut short (in its directory of members)");
        return;
    }
    for (int i = 0; i < kFlkMemberLimit && directory[i].name[0] != '\0'; ++i) {
        ByteOrder order = memberByteOrder(directory[i], directory[i + 1]);
        std::string name = memberFileName(directory[i]);
        const std::string extension = memberStoredExtension(directory[i]);
        PictureKind picture;
        const char* word = !pictureKindOfExtension(extension, picture) ? "other"
                           : picture == PictureKind::Ask               ? "ask"
                                                                       : "tg2";
        const std::int64_t offset = static_cast<std::int64_t>(kFlkDirectoryBytes) + entryOffset(directory[i], order);
        const std::int32_t length = memberLength(directory[i], directory[i + 1], order);
        const std::string member = sjisToHost(name);
        writeListLine(inWork.path, inWork.inside.empty() ? member : inWork.inside + "/" + member, member, offset,
                      length, word);
        ++runRecord.shown;
    }
}

// The path on the walked image of a file in a directory under its DOS
// path, host text, "/"-separated.
std::string pathOnImage(const std::string& directory, std::string_view foundHost) {
    const std::string& image = runRecord.imageInWork.dosPath;
    std::string rest = directory.substr(std::min(directory.size(), image.size() + 1));
    for (std::size_t i = 0; i < rest.size(); i += sjisCharLength(rest, i)) {
        if (rest[i] == '\\') rest[i] = '/';
    }
    return sjisToHost(rest) + std::string(foundHost);
}

void processDirectory(const std::string& directory, const std::string& hostDirectory);

// A disk image named or found: walked as a folder of its own; each disk of
// a D88 file in turn, the N-th but the first as IMAGE@N.
void walkImage(const std::string& fullPath) {
    const std::string imagePath = runRecord.inWork.path, pngName = runRecord.inWork.pngName;
    const std::string shown = runRecord.inWork.shown;
    int disks = 1;
    for (int disk = 1; disk <= disks; ++disk) {
        std::string suffix, prefix;  // "@N", "@N/"
        if (disk > 1) {
            suffix = '@';
            suffix += std::to_string(disk);
            prefix = suffix;
            prefix += '/';
        }
        std::string error;
        std::vector<std::string> notes;
        DiskChoice choice;
        choice.index = disk == 1 ? 0 : disk;
        int status = mountImageAtPath(fullPath, imagePath + suffix, error, notes, choice, disk == 1 ? &disks : nullptr);
        for (const std::string& note : notes) hostMessage("tevo: %s\n", note.c_str());
        if (status != 0) {
            beginItem();
            noteFailure("bad-image", error);
            ItemReport report;
            report.path = imagePath;
            report.inside = suffix;
            report.shown = shown;
            report.kind = "image";
            report.failure = error;
            endItem(report, true);
            continue;
        }
        runRecord.imageInWork = {fullPath, imagePath, pngName + suffix, prefix};
        processDirectory(fullPath, imagePath);
        runRecord.imageInWork = {};
        dosUnmount(fullPath);
    }
}

// An image's other files, with --list.
void listOtherFile(const std::string& fullPath) {
    DosFile* file = dosOpenRead(fullPath);
    if (!file) {
        tellDriveProblems();
        consolePutLine(kOpenFailedLine);
        ++runRecord.failed;
        return;
    }
    writeListLine(runRecord.inWork.path, runRecord.inWork.inside, runRecord.inWork.shown, 0, dosFileLength(file),
                  "other");
    dosClose(file);
    ++runRecord.shown;
}

// foundName comes from a directory search, upper-cased already; foundHost
// is its name on the host. named: the argument names this file, with no
// wildcard, so a kind tevo does not show is a failure, not passed over.
void processMatch(const DosPath& argumentParts, std::string_view foundName, std::string_view foundHost, bool named) {
    DosPath found = splitDosPath(foundName);
    FileKind kind = FileKind::Ask;
    const bool known = kindFromExtension(found.extension, kind);
    const RunRecord::ImageInWork& imageInWork = runRecord.imageInWork;
    const bool onImage = !imageInWork.dosPath.empty();
    const bool image = !known && !onImage && isImageExtension(found.extension);
    if (!known && !image && named) {
        const std::string directory = mergeDosPath({argumentParts.drive, argumentParts.directory, {}, {}});
        beginItem();
        noteFailure("not-a-picture", "not a kind of file tevo shows (.ASK, .TG2 or .FLK)");
        ItemReport report;
        report.path = dosHostDirectory(directory) + std::string(foundHost);
        report.shown = sjisToHost(foundName);
        endItem(report, true);
        return;
    }
    if (!known && !image && !(onImage && hostOptions.list)) return;
    const std::string& baseName = found.baseName;
    std::string name = baseName + found.extension;
    std::string fullPath = mergeDosPath({argumentParts.drive, argumentParts.directory, baseName, found.extension});
    RunRecord::InWork& inWork = runRecord.inWork;
    // The host path as it exists: each directory in its own case.
    const std::string directory = mergeDosPath({argumentParts.drive, argumentParts.directory, {}, {}});
    std::string hostDirectory = dosHostDirectory(directory);
    if (hostDirectory.empty() && !directory.empty()) hostDirectory = sjisToHost(directory);
    inWork.path = hostDirectory + std::string(foundHost);
    inWork.shown = sjisToHost(name);
    inWork.pngName = runRecord.pngSubdirectory + std::string(foundHost);
    inWork.inside.clear();
    if (onImage) {
        const std::string onDisk = pathOnImage(argumentParts.directory, foundHost);
        inWork.path = imageInWork.hostPath;
        inWork.inside = imageInWork.disk + onDisk;
        inWork.pngName = imageInWork.pngName + "/" + onDisk;
    }
    if (image) {
        walkImage(fullPath);
        return;
    }
    if (!known) {
        listOtherFile(fullPath);
        return;
    }
    if (hostOptions.list) {
        listMatch(fullPath, kind);
        return;
    }
    consoleMarkLine();
    consolePrintf(kNameLineFormat, name.c_str());
    notePictureInWork(name);
    beginItem();

    if (kind == FileKind::Archive) {
        runRecord.inWork.inArchive = true;
        int status = walkArchive(fullPath, options.extractPrefix, options.extract, showPicture);
        runRecord.inWork.inArchive = false;
        ItemReport report;
        report.path = runRecord.inWork.path;
        report.inside = runRecord.inWork.inside;
        report.shown = runRecord.inWork.shown;
        report.kind = "archive";
        endItem(report, status != 0);
        return;
    }
    errno = 0;
    DosFile* file = dosOpenRead(fullPath);
    if (!file) {
        const int error = errno;
        palettePath = mergeDosPath({{}, {}, baseName, ".RGB"});
        paletteFileWritten = false;
        consolePutLine(kOpenFailedLine);
        noteOpenFailure(error);
        ItemReport report;
        report.path = runRecord.inWork.path;
        report.inside = runRecord.inWork.inside;
        report.shown = runRecord.inWork.shown;
        report.kind = kindWord(kind);
        endItem(report, true);
        return;
    }
    showPicture(file, fullPath, dosFileLength(file), kind == FileKind::Ask ? PictureKind::Ask : PictureKind::Tg2);
    dosClose(file);
}

void processMatches(DosSearch& search, const DosPath& argumentParts, bool named) {
    do {
        processMatch(argumentParts, search.found, search.foundHost, named);
    } while (dosFindNext(search));
}

// A directory the walk cannot read is named, counted as failed, and passed
// (as find does): "tevo: pics/locked: Permission denied".
void reportUnreadableDirectory(const std::string& hostDirectory, int error) {
    noteFailure(error == EACCES || error == EPERM ? "permission-denied" : "read-failed", std::strerror(error));
    ItemReport report;
    report.path = hostDirectory;
    report.kind = "directory";
    endItem(report, true);
}

// Every file of a directory in sorted order, then with --recursive each
// subdirectory the same way, in sorted order; a subdirectory's PNGs go to
// its path below the argument. hostDirectory: the same directory as the
// user would write it, for messages.
void processDirectory(const std::string& directory, const std::string& hostDirectory) {
    // A separator too many is harmless; one too few would name another file.
    const std::string prefix = directory + "\\";
    DosSearch search;
    if (dosFindFirst(prefix + "*.*", search)) {
        processMatches(search, splitDosPath(prefix + "*.*"), false);
    } else if (search.error != 0) {
        reportUnreadableDirectory(hostDirectory, search.error);
        return;
    }
    if (!hostOptions.recursive) return;
    const std::string hostPrefix = hostDirectory.ends_with('/') ? hostDirectory : hostDirectory + "/";
    for (const DriveEntry& sub : dosSubdirectories(directory)) {
        const std::string above = runRecord.pngSubdirectory;
        runRecord.pngSubdirectory = above + sub.hostName + "/";
        processDirectory(prefix + sub.name, hostPrefix + sub.hostName);
        runRecord.pngSubdirectory = above;
    }
}

int handledSoFar() { return runRecord.shown + runRecord.extracted + runRecord.failed; }

// The argument's own search first: "pic" beside a folder pic/ and files
// PIC.TG2, PIC.ASK handles the files. A folder of the argument's name is
// entered only when the argument has no wildcard and the search finds no
// file at all.
void processFileArgument(std::string_view argument) {
    // The argument's files are looked up by the upper-cased path, each
    // directory resolved once for the whole argument, as the user typed it
    // first.
    DosWalk walk(argument);
    const int before = handledSoFar();
    const std::string given = sjisToHost(argument);
    const std::string asGiven = upperCaseDosText(argument);
    std::string searchPath = asGiven;
    DosPath argumentParts = splitDosPath(searchPath);
    if (argumentParts.extension.empty()) {
        argumentParts.extension = ".*";
        searchPath = mergeDosPath(argumentParts);
    }
    // '*' and '?' are never the second byte of a Shift-JIS character.
    const bool wildcard = asGiven.find_first_of("*?") != std::string::npos;
    DosSearch search;
    if (dosFindFirst(searchPath, search)) {
        // Named: one file, so that one of another kind is a failure.
        processMatches(search, argumentParts, searchPath.find_first_of("*?") == std::string::npos);
    } else if (!wildcard && dosIsDirectory(asGiven)) {
        processDirectory(asGiven, given);
        if (handledSoFar() == before) {
            runRecord.emptyArguments.push_back(given + (given.ends_with('/') ? "" : "/") +
                                               " holds no .ASK, .TG2 or .FLK file" +
                                               (hostOptions.recursive ? ", nor does any folder below it" : ""));
        }
        return;
    } else {
        reportNotFound(searchPath, std::string(argument));
    }
    if (handledSoFar() == before) {
        runRecord.emptyArguments.push_back(wildcard ? given + " matches no .ASK, .TG2 or .FLK file"
                                                    : given + " names no .ASK, .TG2 or .FLK file");
    }
}

}  // namespace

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
    if (hostOptions.json) consoleCapture(&runRecord.capturedText);
    setLatePngFailureHandler(onLatePngFailure);
    setCannotDrawMessage([](const char* why) {
        hostMessage("%s: cannot draw in the terminal: %s\n", program_invocation_short_name, why);
    });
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
            reportUnconvertibleFile(argv[i]);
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
