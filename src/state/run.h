// The run: what it has done so far, for its exit code and its last line,
// and where the driver is in it. One record, reset as a whole.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "state/picture_kind.h"

struct RunRecord {
    int shown = 0;      // pictures drawn, with every output they asked for
    int extracted = 0;  // archive members written with -X
    int failed = 0;     // arguments, files and members that failed
    int kept = 0;       // outputs not written because --no-clobber kept the file there
    // The picture or member in work: a message of the program was written
    // for it, or an output it asked for was not written.
    bool itemFailed = false;
    std::vector<std::string> itemOutputs;  // host paths written for it
    // What went wrong with the item in work, in English: for its note on
    // standard error and the "error" code of --json. The first one noted
    // holds.
    struct Failure {
        std::string code;    // "not-found", "not-a-picture", "cut-short", ...; empty: none noted
        std::string reason;  // "not an ASK picture (unknown header)"
        std::string inside;  // what inside the item failed (a member extracted), when not the item itself
        bool told = false;   // a note of its own said it already (a PNG, the saver)
    } failure;

    // The file or archive in work, for PNG names and reports (host text).
    struct InWork {
        std::string path;        // the file as the argument reaches it, a host path that exists (the host's case)
        std::string shown;       // its name as the program showed it (the name line), host text
        std::string inside;      // on a disk image (path is then the image): the path on the disk, "/"-separated
        std::string pngName;     // the PNG name of the file, without ".png"
        bool inArchive = false;  // members of path are being shown
    } inWork;

    // The disk image walked as a folder: mounted at its own DOS path for
    // the walk (host/dos_files.h), so that the walk goes on inside it.
    struct ImageInWork {
        std::string dosPath;   // empty when no image is walked
        std::string hostPath;  // as the argument reached it
        std::string pngName;   // the image's PNG directory
        std::string disk;      // "@N/" before the paths on the N-th disk of a D88 file but the first
    } imageInWork;

    // Where a directory argument's PNGs go below the PNG directory: the path
    // of the directory in work below it ("game1/"), so that the tree is
    // mirrored; empty for the files of the argument itself.
    std::string pngSubdirectory;
    // Why each argument that handled nothing did so, for the note of a run
    // that handled nothing at all.
    std::vector<std::string> emptyArguments;

    // The console's text while --json reports instead.
    std::string capturedText;

    // PNG names written in this run: a later picture of the same name gets
    // a suffix instead of replacing the earlier one.
    std::set<std::string> pngNamesTaken;

    // Pictures are numbered in the order of the run, so that a PNG that
    // fails once it is queued (written on another thread) finds its
    // picture: the one in work is marked failed, one counted as shown is
    // counted as failed.
    std::uint64_t pictureNumber = 0;
    bool pictureInWorkOpen = false;
    PictureKind pictureInWorkKind = PictureKind::Ask;  // for its PNG's identity
    std::string pictureInWorkPng;
    std::vector<char> countedShown;  // by picture number
};

extern RunRecord runRecord;

// Marks the item in work as failed.
inline void noteItemFailed() { runRecord.itemFailed = true; }
// Why the item in work failed (the error codes are listed in tevo(1)).
inline void noteFailure(std::string code, std::string reason, std::string inside = {}, bool told = false) {
    if (runRecord.failure.code.empty())
        runRecord.failure = {std::move(code), std::move(reason), std::move(inside), told};
}
// An output of the item in work (a host path), for --json.
inline void noteItemOutput(std::string hostPath) { runRecord.itemOutputs.push_back(std::move(hostPath)); }

// The run as at start (tests, the fuzz support).
void resetRun();
