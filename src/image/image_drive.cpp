/*
 * Serves the files of a disk image through the Drive interface. openImageDrive goes from container
 * to partition to FAT volume, each step needing the one before, and gathers the results in one
 * ImageState. The drive and every file opened from it share that state and refer to files by node
 * index. The two mount functions differ in where the image file comes from, a host path or a DOS
 * path, and in where the drive is attached.
 */
#include "image/image_drive.h"

#include "host/dos_files.h"
#include "host/dos_path.h"
#include "host/host_folder.h"
#include "host/host_text.h"
#include "host/sjis.h"
#include "image/fat.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// What the drive and its open files share: the container file, the disk,
// the volume.
struct ImageState {
    // The order matters: members are destroyed from the last up, so the volume goes before the
    // disk and file it refers to. Open files hold the state too, so they stay readable after the
    // drive is gone.
    std::shared_ptr<DriveFile> file;
    std::unique_ptr<Disk> disk;
    std::unique_ptr<FatVolume> volume;
    std::string displayName;
};

constexpr std::uint8_t kHidden = 0x02, kSystem = 0x04;

class ImageFile final : public PositionedDriveFile {
public:
    ImageFile(std::shared_ptr<ImageState> state, int node) : state_(std::move(state)), node_(node) {}
    std::int64_t length() override { return node().size; }
    int readAt(std::int64_t offset, void* buffer, std::size_t n) override {
        // A range outside the file fails without a note. A failure inside the file's size means
        // the disk itself could not be read, so that one is noted and sets EIO.
        if (offset < 0) return -1;
        if (state_->volume->readFile(node(), static_cast<std::uint64_t>(offset), buffer, n) == 0) return 0;
        if (static_cast<std::uint64_t>(offset) + n <= node().size) {
            dosNoteDriveProblem(state_->displayName + ":" + hostPath() +
                                ": a sector of it cannot be read (missing, or dumped with an error)");
            errno = EIO;
        }
        return -1;
    }

private:
    const FatNode& node() const { return state_->volume->nodes[static_cast<std::size_t>(node_)]; }
    std::string hostPath() const { return sjisToHost(state_->volume->pathOf(node_)); }
    std::shared_ptr<ImageState> state_;
    int node_;
};

class ImageDrive final : public Drive {
public:
    explicit ImageDrive(std::shared_ptr<ImageState> state) : state_(std::move(state)) {}

    std::unique_ptr<DriveFile> open(const DrivePath& path) override {
        int index = state_->volume->find(path);
        // Index 0 is the root, which exists but is a directory, so it gives EISDIR like the
        // others; only -1 means not found.
        if (index <= 0 || node(index).directory) {
            errno = index == 0 || (index > 0 && node(index).directory) ? EISDIR : ENOENT;
            return nullptr;
        }
        const FatNode& n = node(index);
        std::string where = state_->displayName + ":" + sjisToHost(state_->volume->pathOf(index)) + ": ";
        // Damaged files are still listed by find, so the reason comes out here, when one is
        // opened.
        if (!n.problem.empty()) {
            dosNoteDriveProblem(where + n.problem);
            errno = EIO;
            return nullptr;
        }
        if (!n.warning.empty()) dosNoteDriveProblem(where + n.warning);
        return std::make_unique<ImageFile>(state_, index);
    }

    int find(const DrivePath& directory, std::string_view mask, std::vector<DriveEntry>& found) override {
        int dir = directoryNode(directory);
        if (dir < 0) return -1;
        std::string upperMask = upperCaseDosText(mask);
        for (int child : node(dir).children) {
            const FatNode& n = node(child);
            // Hidden and system files are only left out of listings; open does not look at
            // attributes and still finds them by name.
            if (n.directory || (n.attributes & (kHidden | kSystem)) || !matchDosPattern(upperMask, n.key)) continue;
            bool ok = false;
            std::string host = sjisToHost(n.name, &ok);
            if (ok) found.push_back({n.key, host});
        }
        return 0;
    }

    std::vector<DriveEntry> subdirectories(const DrivePath& directory) override {
        std::vector<DriveEntry> names;
        int dir = directoryNode(directory);
        if (dir < 0) return names;
        for (int child : node(dir).children) {
            const FatNode& n = node(child);
            bool ok = false;
            std::string host = sjisToHost(n.name, &ok);
            // Unlike a damaged file, a damaged directory is left out, as directoryNode would
            // refuse to enter it.
            if (n.directory && n.problem.empty() && !(n.attributes & (kHidden | kSystem)) && ok)
                names.push_back({n.key, host});
        }
        return names;
    }

    bool isDirectory(const DrivePath& path) override { return directoryNode(path) >= 0; }

private:
    const FatNode& node(int index) const { return state_->volume->nodes[static_cast<std::size_t>(index)]; }
    int directoryNode(const DrivePath& path) const {
        int index = state_->volume->find(path);
        // The root never carries a problem, even when it could not be read, so such a drive shows
        // an empty root.
        if (index < 0 || !node(index).directory || !node(index).problem.empty()) {
            errno = ENOENT;
            return -1;
        }
        return index;
    }
    std::shared_ptr<ImageState> state_;
};

}  // namespace

ImageDriveResult openImageDrive(std::shared_ptr<DriveFile> file, std::string displayName, DiskChoice choice) {
    ImageDriveResult result;
    auto state = std::make_shared<ImageState>();
    state->file = std::move(file);
    state->displayName = std::move(displayName);
    DiskResult disk = openDisk(*state->file, choice, fatVolumeFits);
    // Set before the failure check, so the caller learns the count even when the chosen disk
    // cannot be opened.
    result.disks = disk.disks;
    if (!disk.disk) {
        result.error = disk.error;
        return result;
    }
    state->disk = std::move(disk.disk);
    VolumePlace place = findVolume(*state->disk, *state->file, choice, fatVolumeFits);
    if (!place.error.empty()) {
        result.error = state->disk->container + ": " + place.error;
        return result;
    }
    // The volume refers to the Disk owned by state, so the disk must have been moved there first.
    VolumeResult volume = openFatVolume(*state->disk, *state->file, place.start, place.length);
    if (!volume.volume) {
        result.error = state->disk->container + ": " + volume.error;
        return result;
    }
    state->volume = std::move(volume.volume);
    for (const std::string& note : state->disk->notes) result.notes.push_back(note);
    // Volume notes contain names in Shift-JIS as stored, so they are converted. Both lists are
    // copied before state is moved away below.
    for (const std::string& note : state->volume->notes) result.notes.push_back(sjisToHost(note));
    result.drive = std::make_unique<ImageDrive>(std::move(state));
    return result;
}

bool takeImageSuffixes(std::string& text, DiskChoice& choice) {
    // The suffixes come off from the end: "A.HDI@2:raw" first loses ":raw", then "@2", leaving
    // "A.HDI" with index 2.
    constexpr std::string_view kRaw = ":raw";
    if (text.size() > kRaw.size() && std::string_view(text).substr(text.size() - kRaw.size()) == kRaw) {
        choice.rawHardDisk = true;
        text.resize(text.size() - kRaw.size());
    }
    std::size_t at = text.rfind('@');
    // An @ with a slash after it belongs to a directory name. One not followed by digits alone is
    // likewise kept as part of the path.
    if (at == std::string::npos || text.find('/', at) != std::string::npos) return true;
    std::string_view digits = std::string_view(text).substr(at + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return true;
    int index = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // Refuses 0, 65 and numbers too large for an int; choice.index is then left as it was.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || index < 1 || index > 64)
        return false;
    choice.index = index;
    text.resize(at);
    return true;
}

bool isImageExtension(std::string_view extension) {
    // A match does not promise that the image opens: .THD, .SLH and .DIP are listed, though
    // image/disk.h names them as refused.
    constexpr std::string_view kExtensions[] = {".D88", ".D98", ".88D", ".98D", ".FDI", ".HDM", ".XDF",
                                                ".TFD", ".FLP", ".HD5", ".HD4", ".DD9", ".DD6", ".HD9",
                                                ".NFD", ".HDI", ".NHD", ".THD", ".SLH", ".DIP"};
    return std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions);
}

int mountImageDrive(char letter, std::string hostPathAndSuffixes, std::string& error, std::vector<std::string>& notes) {
    DiskChoice choice;
    std::string path = std::move(hostPathAndSuffixes);
    if (!takeImageSuffixes(path, choice)) {
        error = "@N takes a number from 1 to 64";
        return -1;
    }
    std::shared_ptr<DriveFile> file = openHostFileForReading(path);
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return -1;
    }
    ImageDriveResult image = openImageDrive(std::move(file), path, choice);
    if (!image.drive) {
        error = path + ": " + image.error;
        return -1;
    }
    // path has lost its suffixes by now, so notes and errors name the file itself.
    for (std::string& note : image.notes) notes.push_back(path + ": " + note);
    return dosMountDrive(letter, std::move(image.drive));
}

int mountImageAtPath(const std::string& dosPath, std::string displayName, std::string& error,
                     std::vector<std::string>& notes, DiskChoice choice, int* disks) {
    // The file is opened before the mount covers its path, and the drive's state then keeps it
    // open.
    std::shared_ptr<DriveFile> file = dosOpenDriveFile(dosPath);
    if (!file) {
        error = std::strerror(errno);
        return -1;
    }
    ImageDriveResult image = openImageDrive(std::move(file), displayName, choice);
    // Filled in even when the image is refused, but left untouched when the file itself cannot be
    // opened.
    if (disks) *disks = image.disks;
    if (!image.drive) {
        error = image.error;
        return -1;
    }
    for (std::string& note : image.notes) notes.push_back(displayName + ": " + note);
    dosMountAt(dosPath, std::move(image.drive));
    return 0;
}
