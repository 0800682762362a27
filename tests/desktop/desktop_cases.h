// The pictures every desktop front end is tried on, each in its real
// client: the samples with the members of the bundle, damaged files that
// must show what tevo shows, and files that show nothing and are refused.
#pragma once

#include <string>
#include <vector>

namespace desktop_test {

struct Sample {
    std::string name;  // in the sandbox
    std::string bytes;
    const char* format;  // the pixbuf module's format name
};

// The samples, and the members of the bundle (extracted by tevo -X): an
// off-origin -PD3-, a half-width NK and a lower-case TG2 name.
std::vector<Sample> samplePictures();

struct DamagedPicture {
    const char* what;
    std::string name;
    std::string bytes;
};

// Damaged files a viewer shows as tevo's --png does.
std::vector<DamagedPicture> damagedPictures();

struct RefusedFile {
    const char* what;
    std::string name;
    std::string bytes;
    int code;             // the GdkPixbufError
    const char* message;  // a part of the reason given
};

// Files that show nothing: refused, with the reason.
std::vector<RefusedFile> refusedFiles();

}  // namespace desktop_test
