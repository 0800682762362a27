/*
 * Gives the desktop tests a private set of MIME types, desktop entries and gdk-pixbuf modules in a
 * temporary directory, and loads, scales and compares pictures through it. The first call of
 * world() builds the directory, runs the database tools and sets this process's environment; later
 * calls return the same world. loadFile and loadInPieces call it before they touch gdk-pixbuf,
 * which reads its list of modules once. Each loaded picture becomes packed RGB bytes, so results
 * from different ways of loading can be compared byte by byte.
 */
#include "desktop/desktop_support.h"

#include "support/process.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace desktop_test {

namespace {

// Removed when the process ends.
struct WorldDirectory {
    // Stays empty until the directory exists, so that nothing is removed if it could not be made.
    std::string path;
    ~WorldDirectory() {
        // Takes the error here, as an exception must not leave a destructor.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Copies the pixels and frees `error`, but leaves `pixbuf` to the caller. With neither of them the
// picture is simply not ok and has no message.
Picture fromPixbuf(GdkPixbuf* pixbuf, GError* error) {
    Picture picture;
    if (pixbuf == nullptr) {
        if (error != nullptr) {
            // Codes are unique within their domain alone, so those of other domains, file errors
            // for example, become -2.
            picture.errorCode = error->domain == GDK_PIXBUF_ERROR ? error->code : -2;
            picture.message = error->message;
            g_error_free(error);
        }
        return picture;
    }
    if (error != nullptr) g_error_free(error);
    picture.width = gdk_pixbuf_get_width(pixbuf);
    picture.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // Rows may be padded: three RGB pixels take 9 bytes, but the next row may start at byte 12.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    picture.rgb.reserve(static_cast<std::size_t>(picture.width * picture.height * 3));
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            // Takes red, green and blue; a fourth channel is dropped.
            picture.rgb.insert(picture.rgb.end(), p, p + 3);
        }
    }
    picture.ok = true;
    return picture;
}

}  // namespace

e2e::RunResult runTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    testkit::Options o;
    o.argv = argv;
    for (const auto& [k, v] : env) o.env.emplace_back(k, v);
    return testkit::run(o);
}

// The environment for the tools: the private data directory comes first, with the system's
// directories behind it for the common MIME types.
std::map<std::string, std::string> childEnvironment(const std::string& dataDir, const std::string& loadersCache) {
    std::map<std::string, std::string> env{
        {"GDK_PIXBUF_MODULE_FILE", loadersCache},
        {"XDG_DATA_DIRS", dataDir + ":/usr/local/share:/usr/share"},
        {"XDG_DATA_HOME", dataDir + "/home"},
        // xdg-mime asks GIO (and so shared-mime-info) on GNOME.
        {"XDG_CURRENT_DESKTOP", "GNOME"},
        {"LC_ALL", "C.UTF-8"},
        // The desktop entries' programs, as installed.
        {"PATH", std::string(TEVO_BIN_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")},
    };
    const std::string preload = TEVO_SANITIZER_PRELOAD;
    // A module built with a sanitizer needs the sanitizer's runtime loaded first in a program
    // built without it.
    if (!preload.empty()) {
        env["LD_PRELOAD"] = preload;
        // The desktop's tools are not ours to check for leaks.
        env["ASAN_OPTIONS"] = "detect_leaks=0";
    }
    return env;
}

// Asks the query tool about the modules by path and stores its output as the cache file. Returns
// an empty string if the query fails.
std::string makeLoadersCache(const std::string& moduleDir, const std::string& cacheFile) {
    std::vector<std::string> argv{TEVO_PIXBUF_QUERY_LOADERS};
    for (const auto& entry : fs::directory_iterator(moduleDir)) {
        if (entry.path().extension() == ".so") argv.push_back(entry.path());
    }
    const e2e::RunResult query = runTool(argv, childEnvironment("/nonexistent", "/nonexistent"));
    EXPECT_EQ(query.exitCode, 0) << query.err;
    // The tool itself and exactly two modules; a module added to the directory needs a new number
    // here.
    if (query.exitCode != 0 || argv.size() != 3) {
        ADD_FAILURE() << "the modules of " << moduleDir << " could not be listed";
        return "";
    }
    FILE* out = std::fopen(cacheFile.c_str(), "w");
    if (out == nullptr || std::fwrite(query.out.data(), 1, query.out.size(), out) != query.out.size()) {
        ADD_FAILURE() << "cannot write " << cacheFile;
    }
    if (out != nullptr) std::fclose(out);
    return cacheFile;
}

// Built once, on first use. `directory` is declared first, so it is there for the lambda to fill
// in and is destroyed after `made`.
const DesktopWorld& world() {
    static WorldDirectory directory;
    static const DesktopWorld made = [] {
        std::string pattern = (fs::temp_directory_path() / "tevo-desktop-XXXXXX").string();
        // Replaces the X's in the string itself, so `pattern` holds the real name afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        // Set at once, so the directory is removed even if a later step throws.
        directory.path = pattern;
        DesktopWorld w;
        w.dataDir = pattern + "/share";
        fs::create_directories(w.dataDir + "/mime/packages");
        fs::create_directories(w.dataDir + "/applications");
        fs::create_directories(w.dataDir + "/home");
        fs::copy_file(e2e::sourcePath("src/desktop/tevo-pictures.xml"), w.dataDir + "/mime/packages/tevo-pictures.xml");
        for (const char* entry : {"tevo.desktop", "tevo-monitor.desktop"}) {
            fs::copy_file(e2e::sourcePath(std::string("src/desktop/") + entry), w.dataDir + "/applications/" + entry);
        }
        // The tools index what they find, so the files have to be copied before.
        const e2e::RunResult mime = runTool({"update-mime-database", w.dataDir + "/mime"});
        EXPECT_EQ(mime.exitCode, 0) << mime.err;
        const e2e::RunResult applications = runTool({"update-desktop-database", w.dataDir + "/applications"});
        EXPECT_EQ(applications.exitCode, 0) << applications.err;
        w.loadersCache = makeLoadersCache(TEVO_PIXBUF_MODULE_DIR, pattern + "/loaders.cache");
        // Before gdk-pixbuf reads its modules and GIO its MIME database.
        for (const auto& [k, v] : childEnvironment(w.dataDir, w.loadersCache)) {
            // Both variables take effect when a program starts. Set here, they would miss this
            // process and reach just its children.
            if (k != "LD_PRELOAD" && k != "ASAN_OPTIONS") setenv(k.c_str(), v.c_str(), 1);
        }
        return w;
    }();
    return made;
}

Picture loadFile(const std::string& path) {
    world();
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    Picture picture = fromPixbuf(pixbuf, error);
    if (pixbuf != nullptr) {
        int width = 0, height = 0;
        GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
        // The format is filled in only if the quick look at the file gives the same size as the
        // full load; otherwise it stays empty.
        if (format != nullptr && width == picture.width && height == picture.height) {
            gchar* name = gdk_pixbuf_format_get_name(format);
            picture.format = name;
            // The name is a copy to be freed; the format belongs to gdk-pixbuf.
            g_free(name);
        }
        g_object_unref(pixbuf);
    }
    return picture;
}

// Feeds the bytes to a loader of the named format in pieces: 100 bytes with a chunk of 64 go as 64
// and 36. `chunk` must be above 0, or the loop would not move on.
Picture loadInPieces(const std::string& bytes, const char* format, std::size_t chunk) {
    world();
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format, &error);
    if (loader == nullptr) return fromPixbuf(nullptr, error);
    bool written = true;
    for (std::size_t at = 0; written && at < bytes.size(); at += chunk) {
        const std::size_t n = std::min(chunk, bytes.size() - at);
        written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n, &error);
    }
    // A failed write has closed the loader already.
    if (written && !gdk_pixbuf_loader_close(loader, &error)) written = false;
    GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The pixbuf belongs to the loader, so it needs a reference of its own before the loader is
    // released.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
    g_object_unref(loader);
    Picture picture = fromPixbuf(pixbuf, error);
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    picture.format = format;
    return picture;
}

// Has the real program write the picture as PNG and loads that. The output directory must hold
// exactly one file, and is removed after loading so that the next call finds just its own.
Picture tevoPng(const e2e::Sandbox& box, const std::string& name) {
    const e2e::RunResult run = box.tevo({"--monitor=off", "--png=png-out", name});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<fs::path> written;
    std::error_code ec;
    // With `ec` a missing directory gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(box.path("png-out"), ec)) written.push_back(entry.path());
    if (written.size() != 1) return Picture{};
    Picture png = loadFile(written.front());
    fs::remove_all(box.path("png-out"), ec);
    return png;
}

Picture scaledPicture(const Picture& picture, int width, int height) {
    if (!picture.ok) return Picture{};
    // Uses the bytes of `picture` without copying them, so `picture` must live until `full` is
    // released. The scaled pixbuf has its own memory.
    GdkPixbuf* full = gdk_pixbuf_new_from_data(picture.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
                                               picture.height, picture.width * 3, nullptr, nullptr);
    GdkPixbuf* small = gdk_pixbuf_scale_simple(full, width, height, GDK_INTERP_BILINEAR);
    g_object_unref(full);
    Picture scaled = fromPixbuf(small, nullptr);
    if (small != nullptr) g_object_unref(small);
    return scaled;
}

// An empty string means equal. Otherwise the text names the first reason, with no tolerance for
// small colour differences.
std::string difference(const Picture& expected, const Picture& got) {
    if (!expected.ok) return "no reference picture";
    if (!got.ok) return "not loaded: " + got.message;
    if (expected.width != got.width || expected.height != got.height) {
        return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) + ", expected " +
               std::to_string(expected.width) + " x " + std::to_string(expected.height);
    }
    for (std::size_t i = 0; i < expected.rgb.size(); ++i) {
        if (expected.rgb[i] != got.rgb[i]) {
            // Three bytes a pixel: at a width of 640, byte 1925 is in pixel 641, which is (1, 1).
            const std::size_t pixel = i / 3;
            return "pixel (" + std::to_string(pixel % static_cast<std::size_t>(got.width)) + ", " +
                   std::to_string(pixel / static_cast<std::size_t>(got.width)) + ") differs";
        }
    }
    return "";
}

}  // namespace desktop_test
