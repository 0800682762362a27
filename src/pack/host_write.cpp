#include "pack/host_write.h"

#include <cerrno>
#include <cstring>

#include "host/host_file.h"

namespace pack {

// Through the one host-file service: whole or not at all, never through a
// link, a replaced file's mode kept.
int writeHostFile(const std::string& path, const Bytes& bytes, std::string& why) {
    if (hostFileWriteWhole(path, bytes.data(), bytes.size()) == 0) return 0;
    why = errno == EISDIR ? "it is a directory" : std::strerror(errno);
    return -1;
}

}  // namespace pack
