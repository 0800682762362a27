#include "host/dos_path.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Position of the last single-byte character for which test holds, or npos.
template <typename Test>
std::size_t findLastSingleByte(std::string_view text, Test test) {
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); i += sjisCharLength(text, i)) {
        if (sjisCharLength(text, i) == 1 && test(text[i])) found = i;
    }
    return found;
}

}  // namespace

DosPath splitDosPath(std::string_view path) {
    DosPath parts;
    std::size_t start = path.find_first_not_of(' ');
    if (start == std::string_view::npos) return parts;
    std::string_view rest = path.substr(start);
    if (rest.size() >= 2 && rest[1] == ':' && isAsciiLetter(rest[0])) {
        parts.drive = rest.substr(0, 2);
        rest.remove_prefix(2);
    }
    std::size_t lastSeparator = findLastSingleByte(rest, isSeparator);
    std::string_view name = rest;
    if (lastSeparator != std::string_view::npos) {
        parts.directory = rest.substr(0, lastSeparator + 1);
        name = rest.substr(lastSeparator + 1);
    }
    if (name == "." || name == "..") {
        parts.directory += name;
        return parts;
    }
    std::size_t dot = findLastSingleByte(name, [](char c) { return c == '.'; });
    parts.baseName = name.substr(0, dot);
    if (dot != std::string_view::npos) parts.extension = name.substr(dot);
    return parts;
}

std::string mergeDosPath(const DosPath& parts) {
    std::string path;
    if (!parts.drive.empty()) {
        path += parts.drive;
        if (parts.drive.back() != ':') path += ':';
    }
    if (!parts.directory.empty()) {
        path += parts.directory;
        std::size_t last = findLastSingleByte(parts.directory, [](char) { return true; });
        if (last != parts.directory.size() - 1 || !isSeparator(parts.directory[last])) path += '\\';
    }
    path += parts.baseName;
    path += parts.extension;
    return path;
}

std::string_view cutDosText(std::string_view text, std::size_t capacity) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t next = end + sjisCharLength(text, end);
        if (next > capacity) break;
        end = next;
    }
    return text.substr(0, end);
}
