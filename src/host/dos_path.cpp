/*
 * Takes Shift-JIS DOS paths apart, joins them again, cuts text to a byte limit and matches names
 * against wildcard masks. Separators and wildcards are found by stepping from the start one
 * character at a time, because the role of a byte depends on those before it. Nothing is kept
 * between calls.
 */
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

// DOS wildcards over one part of a name (base name or extension): "?" is
// one character, or nothing once the name part is used up; "*" is the rest
// of the part. Both are upper-cased Shift-JIS.
bool matchPart(std::string_view pattern, std::string_view name) {
    std::size_t i = 0, j = 0;
    while (i < pattern.size()) {
        // Pattern text after the "*" is not looked at, so "A*B" matches "AXY" too.
        if (pattern[i] == '*') return true;
        if (pattern[i] == '?') {
            if (j < name.size()) j += sjisCharLength(name, j);
            ++i;
            continue;
        }
        std::size_t n = sjisCharLength(pattern, i);
        // Whole characters are compared, so once they are equal n is the right step for the name
        // as well.
        if (j >= name.size() || pattern.substr(i, n) != name.substr(j, sjisCharLength(name, j))) return false;
        i += n;
        j += n;
    }
    return j == name.size();
}

// Splits at the last dot: the dot itself belongs to neither part.
std::pair<std::string_view, std::string_view> splitAtLastDot(std::string_view s) {
    std::size_t dot = s.rfind('.');  // 2Eh is never the second byte of a character
    // A missing extension counts as an empty one, so "*.*" matches "README" but "*" alone does not
    // match "A.TXT".
    if (dot == std::string_view::npos) return {s, {}};
    return {s.substr(0, dot), s.substr(dot + 1)};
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
    // "A:\CG\.." gives the directory "\CG\.." and no base name; mergeDosPath then closes it with a
    // separator.
    if (name == "." || name == "..") {
        parts.directory += name;
        return parts;
    }
    std::size_t dot = findLastSingleByte(name, [](char c) { return c == '.'; });
    // With no dot, npos takes the whole name; ".TXT" has an empty base name.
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
        // If the directory ends in a double-byte character, last lies before the final byte or is
        // npos, and a separator is added. The position test must come first, as it keeps npos from
        // being used as an index.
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
        // With one single-byte and two double-byte characters and a capacity of 4, end goes 1, 3
        // and stops, since 5 is too many.
        if (next > capacity) break;
        end = next;
    }
    return text.substr(0, end);
}

bool matchDosPattern(std::string_view pattern, std::string_view name) {
    auto [patternBase, patternExtension] = splitAtLastDot(pattern);
    auto [base, extension] = splitAtLastDot(name);
    return matchPart(patternBase, base) && matchPart(patternExtension, extension);
}

bool isUnreachableName(std::string_view sjis) {
    for (std::size_t i = 0; i < sjis.size(); i += sjisCharLength(sjis, i)) {
        // A ":" counts at any position, so "AB:C" is refused although splitDosPath would see no
        // drive in it.
        if ((sjis[i] == '\\' || sjis[i] == ':') && sjisCharLength(sjis, i) == 1) return true;
    }
    return false;
}
