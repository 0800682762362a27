// The incremental load: bytes are gathered up to the size bound, and the
// picture is decoded once the stream ends (the body codes reach back over
// the whole screen, so nothing can be shown earlier).
#include "desktop/pixbuf_loader.h"

#include <cstring>
#include <new>
#include <vector>

#include "desktop/rgb_picture.h"

namespace desktop {

namespace {

// The state of one load: beginLoad makes it, gdk-pixbuf carries it as an opaque pointer between
// the calls, and stopLoad deletes it. Once failed is set, bytes stays empty and no more data is
// taken.
struct LoadContext {
    PictureKind kind = PictureKind::Ask;
    GdkPixbufModuleSizeFunc sizeFunc = nullptr;
    GdkPixbufModulePreparedFunc preparedFunc = nullptr;
    GdkPixbufModuleUpdatedFunc updatedFunc = nullptr;
    gpointer userData = nullptr;
    std::vector<std::uint8_t> bytes;
    bool failed = false;
};

// Damaged takes the default branch. None would land there too, so ask only after an error has been
// found.
GdkPixbufError errorCode(ViewerError error) {
    switch (error) {
        case ViewerError::NotPicture:
            return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
        case ViewerError::TooLarge:
            return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
        default:
            return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    }
}

const char* kindName(PictureKind kind) { return kind == PictureKind::Tg2 ? "TG2" : "ASK"; }

// The message goes in as an argument and not as the format, so a percent sign in it is printed as
// it stands. g_set_error does nothing when error is null.
void setError(GError** error, GdkPixbufError code, PictureKind kind, const char* message) {
    g_set_error(error, GDK_PIXBUF_ERROR, code, "%s picture: %s", kindName(kind), message);
}

gpointer beginLoad(PictureKind kind, GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
    // The caller is C code, which an exception must not pass through, so a failed allocation comes
    // back as null and is reported through error.
    auto* context = new (std::nothrow) LoadContext;
    if (context == nullptr) {
        setError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, kind, "not enough memory to load the picture");
        return nullptr;
    }
    context->kind = kind;
    context->sizeFunc = sizeFunc;
    context->preparedFunc = preparedFunc;
    context->updatedFunc = updatedFunc;
    context->userData = userData;
    return context;
}

// A begin_load callback has no parameter for the picture kind, so each kind has an entry point of
// its own that passes it on to beginLoad.
gpointer beginAsk(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                  GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
    return beginLoad(PictureKind::Ask, sizeFunc, preparedFunc, updatedFunc, userData, error);
}

gpointer beginTg2(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                  GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
    return beginLoad(PictureKind::Tg2, sizeFunc, preparedFunc, updatedFunc, userData, error);
}

gboolean loadIncrement(gpointer data, const guchar* buffer, guint size, GError** error) {
    auto* context = static_cast<LoadContext*>(data);
    if (context->failed) return FALSE;
    // Written as a subtraction so that no sum can overflow. It cannot wrap either, as bytes never
    // grows past the bound: with 16777000 bytes held, a piece of 216 is taken and one of 217 is
    // refused.
    if (size > kLargestPictureFile - context->bytes.size()) {
        context->failed = true;
        context->bytes = {};
        setError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, context->kind,
                 "the file is too large for a picture (over 16 MiB)");
        return FALSE;
    }
    // Growing the vector may throw, and the exception has to end here for the same reason as in
    // beginLoad. The load is then marked as failed, so that stopLoad does not decode half a file.
    try {
        context->bytes.insert(context->bytes.end(), buffer, buffer + size);
    } catch (const std::bad_alloc&) {
        context->failed = true;
        context->bytes = {};
        setError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, context->kind, "not enough memory to load the picture");
        return FALSE;
    }
    return TRUE;
}

// Hands the decoded picture to gdk-pixbuf; false with error set.
bool deliver(const LoadContext& context, const RgbPicture& picture, GError** error) {
    // Copies, because the size callback writes its wishes into them. They are only tested for zero
    // or less: if it asks for 320 x 200 of a 640 x 400 picture, the pixbuf below is still made at
    // 640 x 400.
    int width = picture.width;
    int height = picture.height;
    // The size callback may ask for another size (the caller then scales)
    // or for none at all (only the size was wanted).
    if (context.sizeFunc != nullptr) {
        context.sizeFunc(&width, &height, context.userData);
        if (width <= 0 || height <= 0) {
            setError(error, GDK_PIXBUF_ERROR_FAILED, context.kind, "the picture was not wanted at any size");
            return false;
        }
    }
    // Three bytes a pixel and no alpha, the same layout as picture.rgb, so whole rows can be
    // copied unchanged.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, picture.width, picture.height);
    if (pixbuf == nullptr) {
        setError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, context.kind,
                 "not enough memory for the picture's pixels");
        return false;
    }
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const auto rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    // The rows in picture.rgb are packed, while a pixbuf may pad its own: at a width of 5 a row
    // holds 15 bytes but the rowstride is 16. One copy of the whole block would shift each row
    // after the first, hence the copy row by row.
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y) {
        std::memcpy(pixels + static_cast<std::size_t>(y) * rowstride,
                    picture.rgb.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }
    // Prepared comes before updated, the order gdk-pixbuf expects. The pixels are already in place
    // by then, so a single update covers the whole picture.
    if (context.preparedFunc != nullptr) context.preparedFunc(pixbuf, nullptr, context.userData);
    if (context.updatedFunc != nullptr)
        context.updatedFunc(pixbuf, 0, 0, picture.width, picture.height, context.userData);
    // Gives up the reference held here; a receiver that keeps the pixbuf has to take one of its
    // own during the callbacks.
    g_object_unref(pixbuf);
    return true;
}

// Ends the load and does the real work: decodes the gathered bytes and passes the picture to
// deliver. Each way of failing sets error once, here or inside deliver.
gboolean stopLoad(gpointer data, GError** error) {
    auto* context = static_cast<LoadContext*>(data);
    bool ok = false;
    if (context->failed) {
        // The increment that failed has said why; a caller that goes on
        // anyway is told again.
        setError(error, GDK_PIXBUF_ERROR_FAILED, context->kind, "the load was stopped by an earlier error");
    } else {
        const RgbPicture picture = decodeRgbPicture(context->bytes.data(), context->bytes.size(), context->kind);
        if (picture.error != ViewerError::None) {
            setError(error, errorCode(picture.error), context->kind, picture.message);
        } else {
            ok = deliver(*context, picture, error);
        }
    }
    // Reached on success and on failure alike, so the context is freed exactly once and data must
    // not be used after this call.
    delete context;
    return ok ? TRUE : FALSE;
}

// The patterns gdk-pixbuf takes where it sniffs by signature; where it
// sniffs through shared-mime-info, the package's magic says the same.
GdkPixbufModulePattern askSignature[] = {
    {const_cast<char*>("-PD1-"), nullptr, 100},
    {const_cast<char*>("-PD2-"), nullptr, 100},
    {const_cast<char*>("-PD3-"), nullptr, 100},
    {const_cast<char*>("NK"), nullptr, 50},
    {nullptr, nullptr, 0},
};
// TG2 has no signature: it is taken by its name only.
GdkPixbufModulePattern tg2Signature[] = {{nullptr, nullptr, 0}};

// gdk-pixbuf reads these lists up to the null entry. Its structures want pointers without const,
// hence the casts; the strings are literals or constants and must not be written to.
gchar* askMimeTypes[] = {const_cast<gchar*>(kAskMimeType), nullptr};
gchar* tg2MimeTypes[] = {const_cast<gchar*>(kTg2MimeType), nullptr};
gchar* askExtensions[] = {const_cast<gchar*>("ask"), nullptr};
gchar* tg2Extensions[] = {const_cast<gchar*>("tg2"), nullptr};

}  // namespace

// Only the start differs between the kinds, since stopLoad and loadIncrement find the kind in the
// context.
void fillPictureVtable(GdkPixbufModule* module, PictureKind kind) {
    module->begin_load = kind == PictureKind::Tg2 ? beginTg2 : beginAsk;
    module->stop_load = stopLoad;
    module->load_increment = loadIncrement;
}

// Only pointers are stored in info. The tables and strings they lead to have static storage, and
// have to keep it, because gdk-pixbuf reads them after this function has returned.
void fillPictureInfo(GdkPixbufFormat* info, PictureKind kind) {
    const bool tg2 = kind == PictureKind::Tg2;
    info->name = const_cast<gchar*>(tg2 ? "pc98-tg2" : "pc98-ask");
    info->signature = tg2 ? tg2Signature : askSignature;
    info->description = const_cast<gchar*>(tg2 ? "PC-9801 TG2 picture" : "PC-9801 ASK picture");
    info->mime_types = tg2 ? tg2MimeTypes : askMimeTypes;
    info->extensions = tg2 ? tg2Extensions : askExtensions;
    // Each load decodes on a screen of its own.
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("other");
}

}  // namespace desktop
