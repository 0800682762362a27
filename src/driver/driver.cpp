// First cut: replaced by the real implementation.
#include "driver/driver.h"
#include "driver/options.h"
#include "driver/host_options.h"
#include "messages.h"
#include "machine/console.h"
#include <cstdlib>
std::string palettePath;
Options options;
HostOptions hostOptions;
void applyOption(const char*) {}
int nextFileArgument(int, const char* const*, int) { return 0; }
void printUsage() { consoleWrite(kBannerLine1); consoleWrite(kBannerLine2); consoleWrite(kUsageText); }
void pictureEpilogue(std::string_view, int) {}
void terminateProgram(int exitCode) { consoleFlush(); std::exit(exitCode); }
int tevoMain(int, char**) { printUsage(); consoleFlush(); return 0; }
