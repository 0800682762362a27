// The desktop's front ends in their real clients, for the suites that try
// them: the Qt image plug-in through a small Qt program for each Qt
// (tests/desktop/qt/), the GIMP plug-in in gimp-console's batch mode.
#pragma once

#include <string>
#include <vector>

#include "support/e2e.h"

namespace desktop_test {

// The Qt majors the plug-in was built for ("5", "6"); none without Qt.
std::vector<std::string> qtMajors();

// One line of the reader for each file: FILE ok FORMAT WIDTH HEIGHT
// QIMAGE-FORMAT COLOURS PALETTE IDENTITY, or FILE error TEXT.
struct QtRead {
    e2e::RunResult run;
    std::vector<std::vector<std::string>> lines;
};
// qtN-read with args, QT_PLUGIN_PATH the build's plug-ins (or pluginPath).
QtRead readWithQt(const std::string& major, const std::vector<std::string>& args, const std::string& pluginPath = "");

bool haveGimp();

// Runs each command as a -b of its own (a failing one stops only itself);
// the messages that begin with "TEVO ", a line each, without the prefix.
struct GimpRun {
    e2e::RunResult run;
    std::vector<std::string> messages;
};
// In a scratch GIMP2_DIRECTORY (box's gimp/) whose gimprc adds the build's
// plug-in folder.
GimpRun runGimp(const e2e::Sandbox& box, const std::vector<std::string>& commands);

}  // namespace desktop_test
