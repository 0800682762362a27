// The one way tevo-pack writes a file (whole or not at all, on a host path),
// and how it reads one.
#pragma once

#include <string>

#include "pack/encoder.h"

namespace pack {

// Writes bytes to path through the host-file service (host/host_file.h):
// path holds either what it held before or all of bytes; a link at path is
// replaced, never followed. 0, or -1 with why.
int writeHostFile(const std::string& path, const Bytes& bytes, std::string& why);

// Reads the whole file at path (at most 64 MB, far beyond what an archive's
// offsets reach). 0, or -1 with why.
int readHostFile(const std::string& path, Bytes& bytes, std::string& why);

}  // namespace pack
