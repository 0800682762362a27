/*
 * Turns the result of one handled item, or one listed entry, into a line of output. Both writers
 * build an ordered JSON object, whose keys come out in the order they are assigned, and send it
 * through the same serialiser to standard output; a listing without --json goes to the console as
 * tab-separated text instead. Picture details are read from shared global state at the moment of
 * the call, not from the report.
 */
#include "driver/run_report.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "host/host_text.h"
#include "machine/console.h"
#include "state/options.h"
#include "state/picture.h"

namespace {

// Names are host text, but not always valid UTF-8: such bytes become U+FFFD
// rather than stopping the report.
std::string dumped(const nlohmann::ordered_json& line) {
    // Indent -1 keeps the object on one line; line breaks inside strings are escaped, so the added
    // newline is the only one.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Straight to standard output: the console's text is captured meanwhile.
void writeLine(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Any kind but "tg2" is decided by the global askType, so the call must come while that still
// describes the reported picture.
const char* typeName(const std::string& kind) {
    if (kind == "tg2") return "TG2";
    switch (askType) {
        case PictureType::Pd1:
            return "-PD1-";
        case PictureType::Pd2:
            return "-PD2-";
        case PictureType::Pd3:
            return "-PD3-";
        default:
            return "X68K";
    }
}

}  // namespace

void writeItemReport(const ItemReport& report) {
    nlohmann::ordered_json line;
    line["version"] = kReportVersion;
    line["path"] = report.path;
    if (!report.inside.empty()) line["inside"] = report.inside;
    line["shown"] = report.shown;
    // The key is written even without a kind, as null.
    line["kind"] = report.kind.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(report.kind);
    if (report.picture) {
        line["drawn"] = report.drawn;
        if (report.drawn) {
            const ImageState& s = imageState;
            line["type"] = typeName(report.kind);
            // Widths and columns are held in units of 8 pixels: 80 becomes 640. Height and row
            // need no scaling.
            line["width"] = s.widthBytes * 8;
            line["height"] = s.height;
            line["left"] = s.originColumn * 8;
            line["top"] = s.originRow;
            nlohmann::ordered_json palette = nlohmann::ordered_json::array();
            for (const PaletteEntry& e : s.palette) palette.push_back({e.red, e.green, e.blue});
            line["palette"] = palette;
        }
    }
    // An empty list still appears, as [].
    line["outputs"] = report.outputs;
    if (!report.failure.empty()) line["failure"] = report.failure;
    if (!report.error.empty()) line["error"] = report.error;
    writeLine(dumped(line));
}

void writeListLine(const std::string& path, const std::string& inside, const std::string& shown, std::int64_t offset,
                   std::int64_t length, const char* kind) {
    if (hostOptions.json) {
        nlohmann::ordered_json line;
        line["version"] = kReportVersion;
        line["path"] = path;
        if (!inside.empty()) line["inside"] = inside;
        line["shown"] = shown;
        line["offset"] = offset;
        line["length"] = length;
        line["kind"] = kind;
        writeLine(dumped(line));
        return;
    }
    // Path "A.FLK" with inside "B.ASK" gives "A.FLK/B.ASK"; the text form leaves out shown.
    const std::string named = inside.empty() ? path : path + "/" + inside;
    // Through the console, as every text of the run: names in the locale's
    // codeset, their control bytes shown visibly.
    consolePrintf("%s\t%lld\t%lld\t%s\n", hostToSjis(named).c_str(), static_cast<long long>(offset),
                  static_cast<long long>(length), kind);
}
