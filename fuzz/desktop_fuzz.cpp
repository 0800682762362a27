// The pixbuf loader's entry points as gdk-pixbuf calls them: begin, the
// file in pieces, stop. The first byte chooses the module (bit 0), the
// piece size (bits 1..6) and whether the size callback declines the picture
// (bit 7); the rest is the file. A load either hands over exactly one
// picture of the core's pixels, on the screen and whole, or fails with a
// message and hands over nothing.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "desktop/pixbuf_loader.h"
#include "desktop/rgb_picture.h"
#include "fuzz_support.h"

namespace {

struct Seen {
    bool declineSize = false;
    int sizeCalls = 0;
    int prepared = 0;
    int updated = 0;
    GdkPixbuf* pixbuf = nullptr;
};

void onSize(gint* width, gint* height, gpointer data) {
    auto* seen = static_cast<Seen*>(data);
    ++seen->sizeCalls;
    FUZZ_CHECK(*width > 0 && *width <= 640 && *width % 8 == 0, "a width off the screen");
    FUZZ_CHECK(*height > 0 && *height <= 400, "a height off the screen");
    if (seen->declineSize) *width = *height = 0;
}

void onPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation* animation, gpointer data) {
    auto* seen = static_cast<Seen*>(data);
    ++seen->prepared;
    FUZZ_CHECK(animation == nullptr, "an animation");
    FUZZ_CHECK(gdk_pixbuf_get_n_channels(pixbuf) == 3 && !gdk_pixbuf_get_has_alpha(pixbuf), "not plain RGB");
    if (seen->pixbuf == nullptr) seen->pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

void onUpdated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
    auto* seen = static_cast<Seen*>(data);
    ++seen->updated;
    FUZZ_CHECK(x == 0 && y == 0 && width == gdk_pixbuf_get_width(pixbuf) && height == gdk_pixbuf_get_height(pixbuf),
               "the update is not the whole picture");
}

// The pixbuf holds the core's pixels for the same bytes in one piece.
void checkPixels(GdkPixbuf* pixbuf, const std::uint8_t* bytes, std::size_t size, PictureKind kind) {
    const desktop::RgbPicture expected = desktop::decodeRgbPicture(bytes, size, kind);
    FUZZ_CHECK(expected.error == desktop::ViewerError::None, "a picture the core refuses");
    FUZZ_CHECK(gdk_pixbuf_get_width(pixbuf) == expected.width && gdk_pixbuf_get_height(pixbuf) == expected.height,
               "the size is not the picture's");
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const std::size_t row = static_cast<std::size_t>(expected.width) * 3;
    for (int y = 0; y < expected.height; ++y) {
        FUZZ_CHECK(std::memcmp(pixels + static_cast<std::size_t>(y) * stride,
                               expected.rgb.data() + static_cast<std::size_t>(y) * row, row) == 0,
                   "pieces give other pixels than the whole file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    const PictureKind kind = control & 1 ? PictureKind::Tg2 : PictureKind::Ask;
    const std::size_t piece = 1 + static_cast<std::size_t>(control >> 1 & 63) * 37;
    const std::uint8_t* file = data + 1;
    const std::size_t fileSize = size - 1;

    GdkPixbufModule module{};
    desktop::fillPictureVtable(&module, kind);
    Seen seen;
    seen.declineSize = (control & 0x80) != 0;
    GError* error = nullptr;
    gpointer context = module.begin_load(onSize, onPrepared, onUpdated, &seen, &error);
    FUZZ_CHECK(context != nullptr && error == nullptr, "the load does not begin");
    bool fed = true;
    for (std::size_t at = 0; fed && at < fileSize; at += piece) {
        fed = module.load_increment(context, file + at, static_cast<guint>(std::min(piece, fileSize - at)), &error);
    }
    FUZZ_CHECK(fed == (error == nullptr), "an increment fails without saying why, or says why and goes on");
    // gdk-pixbuf stops a load whose increment failed too.
    GError* stopError = nullptr;
    const bool stopped = module.stop_load(context, &stopError);
    FUZZ_CHECK(stopped == (stopError == nullptr), "the stop fails without saying why, or says why and succeeds");
    if (stopped) {
        FUZZ_CHECK(fed && !seen.declineSize, "a picture after a failure, or one the caller declined");
        FUZZ_CHECK(seen.sizeCalls == 1 && seen.prepared == 1 && seen.updated == 1, "not one picture handed over");
        checkPixels(seen.pixbuf, file, fileSize, kind);
    } else {
        FUZZ_CHECK(stopError->domain == GDK_PIXBUF_ERROR && stopError->message[0] != '\0',
                   "an error without a message");
        FUZZ_CHECK(seen.prepared == 0 && seen.updated == 0, "a picture handed over by a failed load");
        g_error_free(stopError);
    }
    if (error != nullptr) g_error_free(error);
    if (seen.pixbuf != nullptr) g_object_unref(seen.pixbuf);
    return 0;
}
