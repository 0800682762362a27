// Putting a file onto a FAT12/FAT16 volume of a disk image, in memory: a
// file replaced in place, or added to a directory that exists. Everything
// is checked before a byte changes: a sound volume (no problem on it), the
// 8.3 name, the directory, the free clusters (the replaced file's own count
// as free), a free directory entry (a subdirectory may grow by a cluster;
// the root has a fixed size), and every sector to be written present in
// the container. Only the volume's sectors are written, through the
// container's own sector map, so its layout (headers, sector tables, the
// other disks of a D88 file) stays as it was; the FAT is written to every
// copy. The result is read back before it is given out: the file must read
// as given and every other file as before.
#pragma once

#include "image/disk.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

struct ImagePut {
    std::vector<std::uint8_t> image;  // the whole image file after the put
    bool replaced = false;            // a file of that name was there
    std::string error;                // when nothing can be put: image is then empty
};

// pathOnDisk is Shift-JIS, "\" or "/" between its directories
// ("CG\BUNDLE.FLK"); now stamps the entry.
ImagePut putFileOnImage(const std::vector<std::uint8_t>& image, const DiskChoice& choice, std::string_view pathOnDisk,
                        const std::vector<std::uint8_t>& data, std::time_t now);
