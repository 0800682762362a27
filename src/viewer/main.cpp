// tevo-view: the pictures of the files named, one at a time, in a window,
// decoded in memory by the core (decode/picture_core.h): no machine file, no
// tevo run. Each picture is drawn on a black screen of its own and shown
// as the whole 640 x 400 screen through its palette, in the window that
// tevo-monitor shows the machine in (monitor/screen_window.h).
#include "archive/flk.h"
#include "decode/picture_core.h"
#include "host/dos_path.h"
#include "host/host_text.h"
#include "monitor/screen_window.h"
#include "pages/tevo_view_page.h"
#include "view/screen_image.h"

#include <SDL.h>

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Far beyond any picture or archive the formats can describe.
constexpr std::size_t kFileBytesLimit = 64u << 20;

// Members of one archive share its bytes through the pointer, so the file is held once and lives
// as long as some entry uses it. When error is set, offset and length stay 0 and drawEntry does
// not decode.
struct Entry {
    std::string title;                                      // the file, or ARCHIVE.FLK:MEMBER
    std::shared_ptr<const std::vector<std::uint8_t>> file;  // the file's bytes
    std::size_t offset = 0, length = 0;                     // the picture's bytes in it
    PictureKind kind = PictureKind::Ask;
    std::string error;  // why it cannot be drawn, before decoding
};

// Appends to bytes, so the caller passes an empty vector. On false, why holds the reason and bytes
// may hold part of the file.
bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    std::uint8_t buffer[16384];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Checked after each block, so a source without an end, such as a device, stops at most
        // one 16 KiB block past the limit.
        if (bytes.size() > kFileBytesLimit) {
            std::fclose(f);
            why = "larger than 64 MiB";
            return false;
        }
    }
    // fread returns 0 both at the end and on an error, and ferror tells them apart. It has to be
    // asked before fclose.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) why = "a read failed";
    return !failed;
}

std::string upperExtension(std::string_view name) {
    const std::size_t dot = name.find_last_of('.');
    const std::size_t slash = name.find_last_of('/');
    // A dot before the last slash belongs to a directory: "disk.flk/readme" has no extension.
    // Otherwise the dot is part of the result, "pic.ask" giving ".ASK".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string extension(name.substr(dot));
    // Only a to z are changed, whatever locale main has set.
    for (char& c : extension) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return extension;
}

bool startsWithAskTag(const std::vector<std::uint8_t>& bytes) {
    auto starts = [&](const char* tag) {
        const std::size_t n = std::strlen(tag);
        // The size is compared first, so a file shorter than the tag is not read past its end.
        return bytes.size() >= n && std::memcmp(bytes.data(), tag, n) == 0;
    };
    return starts("-PD1-") || starts("-PD2-") || starts("-PD3-") || starts("NK");
}

// The picture members of an archive, by tevo's rule for its directory.
void addArchive(const std::string& path, const std::shared_ptr<const std::vector<std::uint8_t>>& file,
                std::vector<Entry>& entries) {
    if (file->size() < kFlkDirectoryBytes) {
        // Kept as an entry with an error, so the file still gets its place in the sequence and the
        // title says what is wrong with it.
        entries.push_back({path, file, 0, 0, PictureKind::Ask, "cut short (in its directory of members)"});
        return;
    }
    FlkEntry directory[kFlkEntryCount];
    // Copied out of the byte vector so that the fields can be read as FlkEntry objects.
    std::memcpy(directory, file->data(), sizeof directory);
    // The first empty name ends the directory. The body reads entry i + 1 as well, so
    // kFlkMemberLimit must stay below kFlkEntryCount.
    for (int i = 0; i < kFlkMemberLimit && directory[i].name[0] != '\0'; ++i) {
        const ByteOrder order = memberByteOrder(directory[i], directory[i + 1]);
        const std::string name = memberFileName(directory[i]);
        const std::string extension(splitDosPath(name).extension);
        if (extension != ".ASK" && extension != ".TG2") continue;
        Entry e{
            path + ":" + sjisToHost(name), file, 0, 0, extension == ".ASK" ? PictureKind::Ask : PictureKind::Tg2, {}};
        // Offsets count from the end of the directory, so a member at 0 starts at
        // kFlkDirectoryBytes. The sums are in 64 signed bits, so that a wild offset shows up as
        // negative or too large in the test below instead of wrapping round to a valid place.
        const std::int64_t start = static_cast<std::int64_t>(kFlkDirectoryBytes) + entryOffset(directory[i], order);
        const std::int64_t length = memberLength(directory[i], directory[i + 1], order);
        if (start < 0 || length < 0 || start + length > static_cast<std::int64_t>(file->size())) {
            // The member is still listed, but with offset and length at 0, so nothing outside the
            // file is handed to the decoder.
            e.error = "cut short (it lies outside the archive)";
        } else {
            e.offset = static_cast<std::size_t>(start);
            e.length = static_cast<std::size_t>(length);
        }
        entries.push_back(std::move(e));
    }
}

// The pictures of every file named; a file of no kind shown is told and
// passed over.
std::vector<Entry> collectEntries(const std::vector<std::string>& paths) {
    std::vector<Entry> entries;
    for (const std::string& path : paths) {
        // A new buffer for each file, since entries of earlier files still share theirs.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        std::string why;
        if (!readFile(path, *bytes, why)) {
            std::fprintf(stderr, "tevo-view: %s: %s\n", path.c_str(), why.c_str());
            continue;
        }
        const std::string extension = upperExtension(path);
        if (extension == ".FLK") {
            // addArchive adds nothing for an archive without .ASK or .TG2 members, and the
            // unchanged count shows it.
            const std::size_t before = entries.size();
            addArchive(path, bytes, entries);
            // The extension is looked at before the contents. The tag is what lets a picture with
            // some other name in; such a file counts as Ask.
            if (entries.size() == before) std::fprintf(stderr, "tevo-view: %s: holds no picture\n", path.c_str());
        } else if (extension == ".TG2" || extension == ".ASK" || startsWithAskTag(*bytes)) {
            const PictureKind kind = extension == ".TG2" ? PictureKind::Tg2 : PictureKind::Ask;
            entries.push_back({path, bytes, 0, bytes->size(), kind, {}});
        } else {
            std::fprintf(stderr, "tevo-view: %s: not a kind of file tevo-view shows (.ASK, .TG2 or .FLK)\n",
                         path.c_str());
        }
    }
    return entries;
}

// The entry drawn on a black screen, as the window shows it; the title.
std::string drawEntry(const Entry& entry, std::vector<std::uint32_t>& pixels) {
    // A fresh screen for each entry, so nothing of the picture before shows through. The returned
    // text is the error, empty when the picture was decoded.
    auto screen = std::make_unique<PictureScreen>();
    std::string error = entry.error;
    if (error.empty()) {
        const DecodedPicture picture =
            decodePicture(entry.file->data() + entry.offset, entry.length, entry.kind, *screen);
        if (picture.error != PictureError::None) error = picture.message;
    }
    TextFont noText;
    // Composed after an error too, so that pixels no longer holds the previous picture. With
    // showText false the empty font is not used.
    composeScreen(screen->bytes, noText, pixels.data(), false);
    return error;
}

std::string windowTitle(const Entry& entry, std::size_t index, std::size_t count, const std::string& error) {
    // The index is counted from 1 for the reader: the first of three files reads "A.ASK (1/3) -
    // tevo-view", with any error between the count and the program's name.
    std::string title = entry.title + " (" + std::to_string(index + 1) + "/" + std::to_string(count) + ")";
    if (!error.empty()) title += ": " + error;
    return title + " - tevo-view";
}

// 0 to go on, 1 after an error, 2 after --help or --version.
int parseArguments(int argc, char** argv, WindowOptions& windowOptions, std::vector<std::string>& files) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // An empty argument and a lone "-" count as file names, as does everything after "--".
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            files.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(tevo_view_page::kUsage, stdout);
            std::fputs(tevo_view_page::kHelpText, stdout);
            return 2;
        } else if (argument == "--version") {
            std::printf("tevo-view %s\n", TEVO_VERSION);
            return 2;
        } else if (argument.starts_with("--scale=")) {
            const std::string_view value = argument.substr(8);
            int scale = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), scale);
            // from_chars must use up the whole value: "2x" stops early and is refused, and an
            // empty value or "+2" fails outright.
            if (error != std::errc{} || end != value.data() + value.size() || scale < 1 || scale > kMaxWindowScale) {
                std::fprintf(stderr, "tevo-view: --scale takes a whole number from 1 to %d\n", kMaxWindowScale);
                return 1;
            }
            windowOptions.scale = scale;
        } else if (argument == "--aspect=1:1" || argument == "--aspect=4:3") {
            // Both spellings are accepted so that the later of two --aspect options decides.
            windowOptions.aspect4x3 = argument == "--aspect=4:3";
        } else if (argument == "--fit") {
            windowOptions.fit = true;
        } else {
            std::fprintf(stderr, "tevo-view: unknown argument %s (see tevo-view --help)\n", argv[i]);
            return 1;
        }
    }
    // Comes after the loop, so a wrong option or --help is answered first even when no file is
    // named.
    if (files.empty()) {
        std::fprintf(stderr, "tevo-view: no file given\n%s", tevo_view_page::kUsage);
        return 1;
    }
    return 0;
}

// The picture a key leads to, from index among count; index itself for
// any other key, count to close.
std::size_t pictureAfterKey(const SDL_Keysym& key, std::size_t index, std::size_t count) {
    // count must be at least 1, as End gives count - 1; main makes sure of it by leaving when
    // there are no entries. Since valid indices end at count - 1, count itself can stand for
    // closing.
    const bool ctrl = (key.mod & KMOD_CTRL) != 0;
    switch (key.sym) {
        case SDLK_RIGHT:
        case SDLK_DOWN:
        case SDLK_PAGEDOWN:
        case SDLK_SPACE:
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // Stays on the last picture rather than going round to the first; the keys for going
            // back stop at 0 in the same way.
            return index + 1 < count ? index + 1 : index;
        case SDLK_LEFT:
        case SDLK_UP:
        case SDLK_PAGEUP:
        case SDLK_BACKSPACE:
            return index > 0 ? index - 1 : 0;
        case SDLK_HOME:
            return 0;
        case SDLK_END:
            return count - 1;
        case SDLK_ESCAPE:
        case SDLK_q:
            return count;
        case SDLK_w:
        case SDLK_F12:
            // W and F12 close only with Ctrl held, while Escape and Q need no modifier.
            return ctrl ? count : index;
        default:
            return index;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    WindowOptions options;
    std::vector<std::string> files;
    // After --help or --version the program ends with status 0, after a wrong argument with 1.
    if (int parsed = parseArguments(argc, argv, options, files); parsed != 0) return parsed == 2 ? 0 : 1;
    const std::vector<Entry> entries = collectEntries(files);
    if (entries.empty()) {
        std::fprintf(stderr, "tevo-view: nothing to show\n");
        return 1;
    }
    if (openDisplay() != 0) return 1;
    std::vector<std::uint32_t> pixels(kScreenPixels);
    std::size_t index = 0;
    // Decoded before the window opens, because the window's first title already carries this
    // picture's error.
    std::string error = drawEntry(entries[index], pixels);
    ScreenWindow w;
    if (openScreenWindow(w, options, windowTitle(entries[index], index, entries.size(), error)) != 0) {
        // The display is open by now, so this way out has to close it; the earlier returns have
        // nothing to undo.
        closeDisplay();
        return 1;
    }
    showScreenPixels(w, pixels.data());
    bool redraw = true;
    for (long frame = 0;; ++frame) {
        SDL_Event event;
        bool quit = false;
        std::size_t next = index;
        // All waiting events are handled before anything is drawn, and keys add up in next: three
        // presses of Right from picture 0 lead to 3 with a single decoding. The test of quit comes
        // first, so once next equals the count it is not passed to pictureAfterKey again.
        while (!quit && SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) quit = true;
            if (event.type == SDL_WINDOWEVENT) {
                redraw = true;
                // Keeps the window being presented for several frames after a change to it, not
                // just once.
                w.settleFrames = kSettleFrames;
            }
            if (event.type != SDL_KEYDOWN) continue;
            if (event.key.keysym.sym == SDLK_F11) {
                // Repeats of a held key are ignored, or the window would flip in and out of full
                // screen. F11 goes no further, so it cannot change the picture.
                if (!event.key.repeat) toggleFullscreen(w);
                continue;
            }
            next = pictureAfterKey(event.key.keysym, next, entries.size());
            quit = next == entries.size();
        }
        if (quit) break;
        // Keys that cancel out, such as Right then Left in one frame, or that stop at an end cost
        // no decoding.
        if (next != index) {
            index = next;
            error = drawEntry(entries[index], pixels);
            SDL_SetWindowTitle(w.window, windowTitle(entries[index], index, entries.size(), error).c_str());
            showScreenPixels(w, pixels.data());
            redraw = true;
        }
        fitFrameOnce(w, frame);
        // A still picture is not presented again each frame; the loop then just polls and waits.
        // settleFrames counts down only on frames that are presented, so it runs out by itself.
        if (redraw || w.settleFrames > 0) {
            presentScreenWindow(w);
            redraw = false;
            if (w.settleFrames > 0) --w.settleFrames;
        }
        waitForNextFrame();
    }
    // The window goes before the display it was opened on, the reverse of the order of opening.
    closeScreenWindow(w);
    closeDisplay();
    return 0;
}
