#include "driver/host_options.h"

#include "display/platform.h"
#include "machine/dos_files.h"

#include <cstdio>
#include <string_view>

namespace {

int reportMalformed(std::string_view argument, const char* expected) {
    std::fprintf(stderr, "tevo: %.*s: expected %s\n", static_cast<int>(argument.size()), argument.data(),
                 expected);
    return -1;
}

// --drive=X:HOSTDIR
int takeDrive(std::string_view argument, std::string_view value) {
    constexpr const char* kForm = "--drive=X:HOSTDIR (a drive letter, \":\", a host directory)";
    if (value.size() < 3 || value[1] != ':') return reportMalformed(argument, kForm);
    char letter = value[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return reportMalformed(argument, kForm);
    std::string directory(value.substr(2));
    if (dosMapDrive(letter, directory) != 0) {
        std::fprintf(stderr, "tevo: %.*s: %s is not a directory\n", static_cast<int>(argument.size()),
                     argument.data(), directory.c_str());
        return -1;
    }
    return 0;
}

int takeHostOption(std::string_view argument) {
    std::size_t equals = argument.find('=');
    std::string_view name = argument.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view{} : argument.substr(equals + 1);
    if (name == "--png") {
        bool ok = false;
        hostOptions.pngDirectory = hostToSjis(value, &ok);
        if (value.empty() || !ok) return reportMalformed(argument, "--png=DIR (a directory name with a Shift-JIS form)");
    } else if (name == "--monitor") {
        if (value != "auto" && value != "off") return reportMalformed(argument, "--monitor=auto or --monitor=off");
        hostOptions.monitorAllowed = value == "auto";
    } else if (name == "--hires") {
        hostOptions.highResolution = true;
        setHighResolutionOverride(true);
    } else if (name == "--drive") {
        return takeDrive(argument, value);
    }
    return 0;
}

}  // namespace

int takeHostOptions(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument(argv[i]);
        if (argument.starts_with("--") && takeHostOption(argument) != 0) return -1;
    }
    return 0;
}
