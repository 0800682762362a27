// The sample pictures: drawn here, coded with the encoders, committed under
// samples/. The round-trip tests draw them again and compare.
#pragma once

#include <string>
#include <vector>

#include "pack/encoder.h"

namespace samplegen {

using pack::Bytes;
using pack::PdOptions;
using pack::Rectangle;

enum class PictureKind { AskPd, AskNk, Tg2 };

struct SamplePicture {
    std::string name;     // the file or member name
    std::string archive;  // the archive holding it, empty for a file of its own
    PictureKind kind = PictureKind::AskPd;
    Bytes planes = Bytes(kPlanesBytes, 0);  // the whole screen as drawn
    PaletteEntry palette[16] = {};          // TG2: the fixed palette's indices drawn, palette unused
    Rectangle rect;                         // what the file holds
    PdOptions pd;
};

struct SampleFile {
    std::string name;
    Bytes bytes;
};

std::vector<SamplePicture> samplePictures();
int encodeSamplePicture(const SamplePicture& picture, Bytes& out);
// Every file of samples/, pictures and archives, in a fixed order.
int makeSampleFiles(std::vector<SampleFile>& files);

}  // namespace samplegen
