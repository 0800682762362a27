// What scripts read: a JSON object a line for each file and member handled
// (--json), the members of archives (--list).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ItemReport {
    std::string path;      // host text: the file as reached from its argument, or the member's name
    std::string archive;   // a member's archive (host text); empty for a file
    std::string inside;    // on a disk image (path is the image): the path on the disk, "/"-separated
    std::string kind;      // "ask", "tg2", "archive"; empty when nothing was found
    bool picture = false;  // a picture file or member: drawn, and when drawn its type, place and palette
    bool drawn = false;
    std::vector<std::string> outputs;  // host paths written for it
    std::string failure;               // the message; empty when nothing failed
};

// --json: the report as one line on standard output; a drawn picture's
// type, rectangle and palette come from the picture record.
void writeItemReport(const ItemReport& report);

// --list: one line. With --json an object of archive and path (host text),
// offset, length and kind; else "SHOWN<TAB>OFFSET<TAB>LENGTH<TAB>KIND"
// through the console, shown being the Shift-JIS name (ARCHIVE/MEMBER for
// a member).
void writeListLine(const std::string& archive, const std::string& path, std::int64_t offset, std::int64_t length,
                   const char* kind, const std::string& shown, const std::string& inside = {});
