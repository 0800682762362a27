// What the GIMP plug-in does, apart from GIMP: pictures taken out of ASK and
// TG2 files and FLK archives as indexed images with their identity, and an
// indexed image put back as the same picture, through tevo-pack's own
// code (pack/edit.h): a file coded again like the picture it replaces, a
// member put into its archive as tevo-pack add --as does, every other
// member's bytes kept. An archive member is named "ARCHIVE.FLK:MEMBER",
// the archive's path with the member's name as tevo shows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "state/identity.h"

namespace desktop {

// One picture as an indexed image: its colour numbers are its registers.
struct IndexedImage {
    std::string title;  // the file's path, or ARCHIVE.FLK:MEMBER
    PictureIdentity identity;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;  // one a pixel, rows packed
};

// Splits "ARCHIVE.FLK:MEMBER" (the suffix in any case) when ARCHIVE.FLK is
// a file and the whole path is none; false for any other path.
bool splitMemberPath(const std::string& path, std::string& archive, std::string& member);

// The picture of an ASK or TG2 file, or of an archive member's path, drawn
// as tevo draws it (a member on what the members before it left). 0, or -1
// with why.
int loadPicture(const std::string& path, PictureKind kind, IndexedImage& image, std::string& why);
// Every picture member of an archive, in order. 0, or -1 with why (also
// for an archive without a picture).
int loadArchive(const std::string& path, std::vector<IndexedImage>& images, std::string& why);

// An image to put back: its pixels' colour numbers and its colour map.
struct ExportImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::array<std::uint8_t, 3>> colours;  // red, green, blue, 0..255
    const PictureIdentity* identity = nullptr;         // from the image's parasite
};

// Writes image to path (a file, or ARCHIVE.FLK:MEMBER) as a picture of
// kind: as the picture it replaces there when there is one, else as its
// identity says, else as a new picture (NK or TG2 at 0,0). notes gets what
// was changed to make it fit. 0, or -1 with why (and nothing written).
int exportPicture(const std::string& path, PictureKind kind, const ExportImage& image, std::string& notes,
                  std::string& why);

}  // namespace desktop
