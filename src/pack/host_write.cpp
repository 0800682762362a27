/*
 * Moves whole files between the host and byte vectors for the rest of the packer. Writing hands
 * the bytes to the host-file service and turns the errno it leaves into words; reading collects
 * the file in pieces of up to 16 KB. Both report through the return value and why, and print
 * nothing themselves.
 */
#include "pack/host_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "host/host_file.h"

namespace pack {

// Through the one host-file service: whole or not at all, never through a
// link, a replaced file's mode kept.
int writeHostFile(const std::string& path, const Bytes& bytes, std::string& why) {
    if (hostFileWriteWhole(path, bytes.data(), bytes.size()) == 0) return 0;
    why = errno == EISDIR ? "it is a directory" : std::strerror(errno);
    return -1;
}

int readHostFile(const std::string& path, Bytes& bytes, std::string& why) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = "it is a directory";
        return -1;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = std::string("cannot open it: ") + std::strerror(errno);
        return -1;
    }
    bytes.clear();
    unsigned char buffer[16384];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Tested after every piece, so a longer file is given up at most one piece past the limit.
        // Exactly 67,108,864 bytes still pass.
        if (bytes.size() > (64u << 20)) {
            std::fclose(f);
            why = "it is larger than 64 MB";
            return -1;
        }
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // must be asked before fclose ends the stream.
    const bool error = std::ferror(f) != 0;
    std::fclose(f);
    if (error) {
        why = "a read failed";
        return -1;
    }
    return 0;
}

}  // namespace pack
