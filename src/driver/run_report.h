// What scripts read: a JSON object a line for each file and member handled
// (--json), the members of archives (--list).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The version of the lines' form: 2 since "path" is a host path that exists
// and "inside" the path within it.
inline constexpr int kReportVersion = 2;

struct ItemReport {
    std::string path;      // host text: the file, archive or disk image as its argument reached it
    std::string inside;    // a member's path in its archive or on its disk image, "/"-separated; else empty
    std::string shown;     // the name the program showed (host text)
    std::string kind;      // "ask", "tg2", "archive"; empty when nothing was found
    bool picture = false;  // a picture file or member: drawn, and when drawn its type, place and palette
    bool drawn = false;
    std::vector<std::string> outputs;  // host paths written for it
    std::string failure;               // the message; empty when nothing failed
    std::string error;                 // the failure's code (tevo(1)); empty when nothing failed
};

// --json: the report as one line on standard output; a drawn picture's
// type, rectangle and palette come from the picture record.
void writeItemReport(const ItemReport& report);

// --list: one line. With --json an object of path, inside and shown (host
// text), offset, length and kind; else "PATH<TAB>OFFSET<TAB>LENGTH<TAB>KIND",
// PATH/INSIDE for what lies inside a container.
void writeListLine(const std::string& path, const std::string& inside, const std::string& shown, std::int64_t offset,
                   std::int64_t length, const char* kind);
