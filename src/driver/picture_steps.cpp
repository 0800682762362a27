/*
 * Takes one picture from its stream to its line in the run's record. showPicture opens an item,
 * loadPicture reads and draws it, pictureEpilogue exports, displays and saves the result, and
 * endItem counts a failure and writes the report. The steps share runRecord, whose per-item fields
 * beginItem clears, and imageState, which describes the picture being handled. PNGs are queued and
 * may fail after their picture is done, so onLatePngFailure corrects either the open item or the
 * totals already counted.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "decode/picture_sequence.h"
#include "decode/source.h"
#include "display/palette.h"
#include "display/platform.h"
#include "display/screen.h"
#include "driver/driver.h"
#include "driver/run_report.h"
#include "driver/run_steps.h"
#include "host/dos_files.h"
#include "host/dos_path.h"
#include "host/host_text.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "messages.h"
#include "output/mag_save.h"
#include "output/palette_file.h"
#include "output/png_queue.h"
#include "state/identity.h"
#include "state/options.h"
#include "state/picture.h"
#include "state/run.h"
#include "view/screen_image.h"
#include "view/terminal_view.h"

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

// --view=terminal: the screen as it stands, without the text layer (tevo's
// own lines are in that terminal already), drawn on standard output when
// that is a terminal and never into a pipe or a file; the console's next
// lines follow below it. linesAbove: the lines of this picture written
// before it (its name line, -I lines), which stay in sight.
void drawTerminalView(TerminalGraphics graphics, int linesAbove) {
    // The image gets the rows left over: 24 rows with 3 lines above allow 24 - 1 - 3 = 20. The
    // limit never falls below 1, however many lines stand above.
    TerminalCells cells;
    if (graphics == TerminalGraphics::None || !terminalCellsOf(STDOUT_FILENO, cells)) return;
    TextFont noGlyphs;
    std::vector<std::uint32_t> pixels(kScreenPixels);
    composeScreen(machineBytes(), noGlyphs, pixels.data(), false);
    // The picture's own lines above it stay in sight, and one line is left
    // for the name line of the next picture.
    std::string image =
        terminalImage(pixels.data(), graphics, cells, std::max(1, cells.rows - 1 - std::max(0, linesAbove)));
    // The image is written straight to the descriptor, past the console, so pending text such as
    // the name line must go out first or it would land below the picture.
    consoleFlush();
    image += "\n";
    // write may accept part of the data, so the loop goes on from done. An error or a zero return
    // drops the rest of the image without failing the picture.
    for (std::size_t done = 0; done < image.size();) {
        ssize_t n = write(STDOUT_FILENO, image.data() + done, image.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

// Reserves the name it returns, so call it once per picture. The first "cg01" keeps its name and
// the next becomes "cg01~2"; a later picture really named "cg01~2" then finds that taken and
// becomes "cg01~2~2".
std::string uniquePngName(const std::string& name) {
    if (runRecord.pngNamesTaken.insert(name).second) return name;
    for (int k = 2;; ++k) {
        std::string candidate = name + "~" + std::to_string(k);
        if (runRecord.pngNamesTaken.insert(candidate).second) {
            std::string directory = sjisToHost(hostOptions.pngDirectory);
            hostMessage("tevo: %s/%s.png was written earlier in this run; this picture goes to %s/%s.png\n",
                        directory.c_str(), name.c_str(), directory.c_str(), candidate.c_str());
            return candidate;
        }
    }
}

// The console's text of the item in work, less its name line and the -I
// lines: what went wrong, when anything did.
std::string failureText() {
    std::string& captured = runRecord.capturedText;
    std::string text;
    std::size_t at = 0;
    while (at < captured.size()) {
        std::size_t end = captured.find('\n', at);
        std::string line = captured.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? captured.size() : end + 1;
        // The size test keeps a line holding a single quote mark from counting as a quoted name.
        bool nameLine = line.size() >= 2 && line.front() == '"' && line.back() == '"';
        if (nameLine || line.starts_with("-->") || line.starts_with("Type     :") || line.starts_with("Size     :"))
            continue;
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        if (!text.empty()) text += '\n';
        text += line.substr(first);
    }
    // Emptied so that the next item starts with its own text; a second call for the same item
    // would find nothing.
    captured.clear();
    return text;
}

const char* typeLine(PictureType type) {
    switch (type) {
        case PictureType::Pd1:
            return kTypePd1;
        case PictureType::Pd2:
            return kTypePd2;
        case PictureType::Pd3:
            return kTypePd3;
        case PictureType::Tg2:
            return kTypeTg2;
        case PictureType::Nk:
            break;
    }
    return kTypeNk;
}

}  // namespace

// Once loadSource succeeds, both ways out release the source. After the header is accepted the
// result is 0, so the picture counts as drawn.
int loadPicture(DosFile* stream, std::int32_t length, PictureKind kind) {
    if (loadSource(stream, length) != 0) return -1;
    PictureType type;
    if (readPictureHeader(kind, type) != 0) {
        releaseSource();
        consolePutLine(kNotAskLine);
        noteFailure("not-a-picture", "not an ASK picture (unknown header)");
        return -1;
    }
    showPalette(imageState.palette);
    if (options.paletteFile) writePaletteFile();
    // The width is held in bytes of eight pixels: 80 is printed as 640.
    if (options.info) {
        consoleWrite(kTypeLabel);
        consoleWrite(typeLine(type));
        consolePrintf(kSizeFormat, imageState.widthBytes * 8, static_cast<int>(imageState.height));
    }
    drawPictureBody(type);
    releaseSource();
    return 0;
}

// While the picture is open the failure goes to its item, and endItem counts it. Afterwards one
// count moves from shown to failed: 5 and 0 become 4 and 1. Clearing the mark keeps a second
// report for the same picture from moving another, and a picture that had already failed has no
// mark to move.
void onLatePngFailure(std::uint64_t picture) {
    if (picture == runRecord.pictureNumber && runRecord.pictureInWorkOpen) {
        noteItemFailed();
        noteFailure("write-failed", "its PNG could not be written", {}, true);
        std::erase(runRecord.itemOutputs, runRecord.pictureInWorkPng);
    } else if (picture < runRecord.countedShown.size() && runRecord.countedShown[picture]) {
        runRecord.countedShown[picture] = 0;
        --runRecord.shown;
        ++runRecord.failed;
    }
}

void beginItem() {
    runRecord.itemFailed = false;
    runRecord.itemOutputs.clear();
    runRecord.failure = {};
}

bool tellDriveProblems() {
    std::vector<std::string> problems = dosTakeDriveProblems();
    for (const std::string& problem : problems) hostMessage("tevo: %s\n", problem.c_str());
    return !problems.empty();
}

void endItem(ItemReport report, bool failed) {
    // Asked for successful items too, so a drive's problems are told even when the picture came
    // out.
    const bool told = tellDriveProblems();
    if (failed) {
        RunRecord::Failure& f = runRecord.failure;
        // A general code is filled in only when no step recorded its own; problems just told about
        // a drive make it "bad-image".
        if (f.code.empty()) f = {told ? "bad-image" : "failed", "failed", {}, told};
        std::string inside = report.inside;
        // Joins the two inner paths: "PICS.FLK" and "CG01.ASK" give "PICS.FLK/CG01.ASK", with no
        // slash when the first is empty.
        if (!f.inside.empty()) inside += (inside.empty() ? "" : "/") + f.inside;
        if (!f.told && !told) hostFailureNote(report.path, inside, f.reason);
        report.error = f.code;
        ++runRecord.failed;
    }
    report.outputs = runRecord.itemOutputs;
    if (hostOptions.json) {
        // Called for successful items as well, because it also empties the captured text, which
        // would otherwise show up in the next item's failure.
        std::string failure = failureText();
        // The program's message, else the host's reason.
        if (failed)
            report.failure = !failure.empty()          ? failure
                             : !report.failure.empty() ? report.failure
                                                       : runRecord.failure.reason;
        writeItemReport(report);
    }
    beginItem();
}

void showPicture(DosFile* stream, std::string_view picturePath, std::int32_t length, PictureKind kind) {
    const RunRecord::InWork& inWork = runRecord.inWork;
    // Drive and directory are left empty, so a picture B:\PICS\CG01.ASK gets the bare palette name
    // CG01.RGB.
    palettePath = mergeDosPath({{}, {}, splitDosPath(picturePath).baseName, ".RGB"});
    paletteFileWritten = false;
    // A member is told apart by its archive: ARCHIVE.FLK/MEMBER.EXT.
    std::string pngName = inWork.inArchive ? inWork.pngName + "/" + sjisToHost(picturePath) : inWork.pngName;
    beginItem();
    // Raised before loading, since the queued PNG carries this number and onLatePngFailure finds
    // the picture by it.
    ++runRecord.pictureNumber;
    runRecord.pictureInWorkOpen = true;
    runRecord.pictureInWorkKind = kind;
    runRecord.pictureInWorkPng.clear();
    if (options.clear) clearGraphics();
    int status = loadPicture(stream, length, kind);
    pictureEpilogue(picturePath, status, pngName);
    // The file, archive or disk image, and the path in it.
    ItemReport report;
    report.path = inWork.path;
    report.inside = inWork.inside;
    report.shown = inWork.shown;
    if (inWork.inArchive) {
        const std::string member = sjisToHost(picturePath);
        report.inside = inWork.inside.empty() ? member : inWork.inside + "/" + member;
        report.shown = member;
    }
    report.kind = kind == PictureKind::Ask ? "ask" : "tg2";
    report.picture = true;
    report.drawn = status == 0;
    // --json tells what became of each picture's PNG in its own line.
    if (hostOptions.json) finishPicturePngs();
    // From here a PNG failure is settled through countedShown instead of the item. This must
    // follow the wait above, so that with --json the failure still reaches this picture's own
    // report.
    runRecord.pictureInWorkOpen = false;
    // A drawn picture still fails when its PNG could not be written.
    bool failed = status != 0 || runRecord.itemFailed;
    if (!failed) {
        ++runRecord.shown;
        // Indexed by picture number, so picture 2 needs three entries. Numbers skipped because
        // their picture failed are filled with 0: a failed 1 and a shown 2 give 0, 0, 1.
        runRecord.countedShown.resize(runRecord.pictureNumber + 1);
        runRecord.countedShown[runRecord.pictureNumber] = 1;
    }
    endItem(report, failed);
}

void pictureEpilogue(std::string_view picturePath, int pictureStatus, const std::string& pngName) {
    bool drawn = pictureStatus == 0;
    if (drawn && !hostOptions.pngDirectory.empty()) {
        std::string target;
        const DosPath parts = splitDosPath(picturePath);
        const PictureIdentity identity = identityOfImage(imageState, runRecord.pictureInWorkKind, askType,
                                                         sjisToHost(parts.baseName + parts.extension));
        int status = queuePicturePng(machinePlanes(), clipToScreen(pictureRectOf(imageState)), imageState.palette,
                                     hostOptions.pngDirectory, uniquePngName(pngName), runRecord.pictureNumber,
                                     &identity, &target);
        if (status < 0) {
            noteItemFailed();
            noteFailure("write-failed", "its PNG could not be written", {}, true);
        }
        // The target is remembered twice: in the item's outputs for the report, and in
        // pictureInWorkPng so that a late failure can take the same name out again.
        if (status == 0 && !target.empty()) {
            noteItemOutput(target);
            runRecord.pictureInWorkPng = target;
        }
    }
    if (drawn || options.keyWait) drawTerminalView(terminalGraphicsFor(hostOptions.view), consoleLinesSinceMark());
    // Without -K this only looks for a waiting key, so a run over many pictures can still be
    // broken off. An abort does not return here: the MAG save and the item's report are skipped,
    // and the picture just drawn is not in the shown count.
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
        // The removed file must leave the outputs too, or the report would list a file that is
        // gone.
        std::erase(runRecord.itemOutputs, sjisToHost(palettePath));
    }
}
