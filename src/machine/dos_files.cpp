// Minimal first cut: plain host paths, no case-blind resolution yet.
#include "machine/dos_files.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

// Wraps stdio streams in heap-allocated handles and lists directory matches, on paths whose
// backslashes become slashes. An open call yields a handle, or null on failure; reads, writes and
// seeks then work on its stream and return 0 or -1. One call of dosClose, dosCommit or dosAbandon
// must end a handle, since each closes the stream and deletes the object. Commit and abandon are
// for handles from dosCreateReplacing, which alone sets a temporary path. A search gathers its
// names at the first call and hands them out one by one.
struct DosFile {
    std::FILE* stream = nullptr;
    std::string path;
    std::string temporaryPath;
};

namespace {
std::string hostPath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}
}  // namespace

std::string hostToSjis(std::string_view host, bool* ok) {
    if (ok) *ok = true;
    return std::string(host);
}
std::string sjisToHost(std::string_view sjis, bool* ok) {
    if (ok) *ok = true;
    return std::string(sjis);
}

DosFile* dosOpenRead(std::string_view path) {
    std::FILE* f = std::fopen(hostPath(path).c_str(), "rb");
    if (!f) return nullptr;
    return new DosFile{f, hostPath(path), {}};
}
DosFile* dosCreate(std::string_view path) {
    std::FILE* f = std::fopen(hostPath(path).c_str(), "wb");
    if (!f) return nullptr;
    return new DosFile{f, hostPath(path), {}};
}
DosFile* dosCreateReplacing(std::string_view path) {
    std::string target = hostPath(path);
    // The temporary sits beside the target, so the rename stays in one directory and an existing
    // target keeps its content until the commit: "OUT\A" is written as "OUT/A.tevo-tmp".
    std::string temp = target + ".tevo-tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return nullptr;
    return new DosFile{f, target, temp};
}
int dosCommit(DosFile* file) {
    int rc = std::fclose(file->stream) == 0 ? 0 : -1;
    // Closing comes first because it flushes buffered bytes; if that fails, the rename is skipped
    // and the old target stays.
    if (rc == 0 && std::rename(file->temporaryPath.c_str(), file->path.c_str()) != 0) rc = -1;
    if (rc != 0) std::remove(file->temporaryPath.c_str());
    delete file;
    return rc;
}
void dosAbandon(DosFile* file) {
    std::fclose(file->stream);
    std::remove(file->temporaryPath.c_str());
    delete file;
}
void dosClose(DosFile* file) {
    std::fclose(file->stream);
    delete file;
}
int dosRead(DosFile* file, void* buffer, std::size_t n) {
    // A short read counts as failure: 10 bytes asked with 6 left gives -1, though those 6 are in
    // the buffer.
    return std::fread(buffer, 1, n, file->stream) == n ? 0 : -1;
}
int dosWrite(DosFile* file, const void* buffer, std::size_t n) {
    return std::fwrite(buffer, 1, n, file->stream) == n ? 0 : -1;
}
int dosSeek(DosFile* file, std::int64_t position) {
    if (position < 0) return -1;
    return fseeko(file->stream, static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : -1;
}
std::int32_t dosFileLength(DosFile* file) {
    struct stat st {};
    if (fstat(fileno(file->stream), &st) != 0) return 0;
    return st.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(st.st_size);
}
int dosRemove(std::string_view path) { return std::remove(hostPath(path).c_str()) == 0 ? 0 : -1; }

bool dosFindFirst(std::string_view pattern, DosSearch& search) {
    std::string p = hostPath(pattern);
    auto slash = p.rfind('/');
    // "DATA\*.PIC" splits into "DATA/" and "*.PIC".
    std::string dir = slash == std::string::npos ? "." : p.substr(0, slash + 1);
    std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
    search = DosSearch{};
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string name = e->d_name;
        std::string upper = name;
        for (char& c : upper) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (fnmatch(mask.c_str(), upper.c_str(), 0) != 0) continue;
        struct stat st {};
        if (stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        search.names.push_back(upper);
    }
    closedir(d);
    // readdir promises no order, so sorting makes the sequence repeatable.
    std::sort(search.names.begin(), search.names.end());
    return dosFindNext(search);
}
bool dosFindNext(DosSearch& search) {
    if (search.next >= search.names.size()) return false;
    search.found = search.names[search.next++];
    return true;
}
int dosMapDrive(char, std::string) { return -1; }
