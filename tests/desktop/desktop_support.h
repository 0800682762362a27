// The desktop suite's world: the built pixbuf modules in a private loaders
// cache and the MIME package in a private database, set up once a process
// before gdk-pixbuf or GIO first look; the desktop's tools run as children
// with the same environment; pictures read through gdk-pixbuf.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace desktop_test {

// The private data directory (share/mime, share/applications) and
// loaders cache; the environment variables are set in this process.
struct DesktopWorld {
    std::string dataDir;       // XDG data directory holding mime/ and applications/
    std::string loadersCache;  // GDK_PIXBUF_MODULE_FILE
};
const DesktopWorld& world();

// For a child: the private caches, GIO's MIME lookup for xdg-mime, and,
// in a sanitizer build, the sanitizer runtimes for a tool that loads the
// modules.
std::map<std::string, std::string> childEnvironment(const std::string& dataDir, const std::string& loadersCache);

// Runs a program (looked up on PATH unless it holds a "/") with the
// environment plus env; the exit code, standard output and error.
e2e::RunResult runTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// A loaders cache for the modules in moduleDir, made with gdk-pixbuf's own
// query tool; "" with a failure (reported through gtest).
std::string makeLoadersCache(const std::string& moduleDir, const std::string& cacheFile);

struct Picture {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows packed
    std::string format;             // the module's format name
    int errorCode = -1;             // GdkPixbufError with a failure
    std::string message;
};

// Through gdk-pixbuf as a viewer opens a file: the module chosen by the
// MIME type of the file's bytes and name.
Picture loadFile(const std::string& path);
// Through a loader of the named format, the bytes given in pieces of chunk.
Picture loadInPieces(const std::string& bytes, const char* format, std::size_t chunk);

// The PNG tevo --png writes for the picture file in box (the only file in
// its output directory, whatever its name); !ok when it wrote none.
Picture tevoPng(const e2e::Sandbox& box, const std::string& name);

// The picture scaled to width x height (bilinear), as a thumbnailer would.
Picture scaledPicture(const Picture& picture, int width, int height);

// "" when equal, else where they first differ.
std::string difference(const Picture& expected, const Picture& got);

}  // namespace desktop_test
