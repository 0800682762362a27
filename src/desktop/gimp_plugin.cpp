// The GIMP 2.10 plug-in: load procedures for ASK and TG2 files (and
// ARCHIVE.FLK:MEMBER paths) and for FLK archives (one image a picture
// member: the first is returned, the others are opened beside it), and
// export procedures for ASK and TG2 (to a file, or into an archive's
// member when the image's name is ARCHIVE.FLK:MEMBER, or when it is exported
// to the archive itself: then the member its identity names). Images are indexed,
// the colour map in register order; the picture's identity rides along as
// the persistent parasite kIdentityParasite, in the text form of the PNGs
// of --png, and tells the export which variant and place to code.
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/gimp_pictures.h"

namespace {

// Loading attaches the parasite under this name and exporting looks it up by the same name; images
// saved with another name would lose their identity.
constexpr const char* kIdentityParasite = "tevo-identity";
constexpr const char* kLoadAsk = "file-tevo-ask-load";
constexpr const char* kLoadTg2 = "file-tevo-tg2-load";
constexpr const char* kLoadFlk = "file-tevo-flk-load";
constexpr const char* kSaveAsk = "file-tevo-ask-save";
constexpr const char* kSaveTg2 = "file-tevo-tg2-save";
// GIMP names the image an archive's load returns after the archive: its
// export puts it back as the member its identity names.
constexpr const char* kSaveFlk = "file-tevo-flk-save";

// GIMP calls this to learn what the plug-in offers, apart from any load or export. Each procedure
// is installed before a handler refers to it by name.
void query() {
    static const GimpParamDef loadArgs[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"), const_cast<gchar*>("The run mode")},
        {GIMP_PDB_STRING, const_cast<gchar*>("filename"), const_cast<gchar*>("The name of the file to load")},
        {GIMP_PDB_STRING, const_cast<gchar*>("raw-filename"), const_cast<gchar*>("The name entered")},
    };
    static const GimpParamDef loadReturns[] = {
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Output image")},
    };
    // The order of these entries is the order of param[] in run: mode 0, image 1, drawable 2,
    // filename 3. The load table has its filename at 1 instead. A change here needs the same
    // change there.
    static const GimpParamDef saveArgs[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"), const_cast<gchar*>("The run mode")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Drawable to export")},
        {GIMP_PDB_STRING, const_cast<gchar*>("filename"),
         const_cast<gchar*>("The name of the file (or ARCHIVE.FLK:MEMBER) to export to")},
        {GIMP_PDB_STRING, const_cast<gchar*>("raw-filename"), const_cast<gchar*>("The name entered")},
    };
    const struct {
        const char* name;
        const char* blurb;
        const char* label;
    } loads[] = {
        {kLoadAsk, "Loads a PC-9801 ASK picture (or ARCHIVE.FLK:MEMBER) as an indexed image", "PC-9801 ASK picture"},
        {kLoadTg2, "Loads a PC-9801 TG2 picture (or ARCHIVE.FLK:MEMBER) as an indexed image", "PC-9801 TG2 picture"},
        {kLoadFlk, "Loads every picture of a PC-9801 FLK archive, an indexed image each", "PC-9801 FLK archive"},
    };
    for (const auto& load : loads) {
        gimp_install_procedure(load.name, load.blurb,
                               "The picture's rectangle on the 640 x 400 screen, its colour map the 16 palette "
                               "registers in order; its identity in the parasite tevo-identity.",
                               "tevo", "tevo", "2026", load.label, nullptr, GIMP_PLUGIN, G_N_ELEMENTS(loadArgs),
                               G_N_ELEMENTS(loadReturns), loadArgs, loadReturns);
    }
    gimp_register_file_handler_mime(kLoadAsk, "image/x-pc98-ask");
    // The magic is a list of offset, type and value triples, any of which may match. It covers the
    // PD tags only; an NK picture is found by its extension.
    gimp_register_magic_load_handler(kLoadAsk, "ask", "", "0,string,-PD1-,0,string,-PD2-,0,string,-PD3-");
    gimp_register_file_handler_mime(kLoadTg2, "image/x-pc98-tg2");
    // A TG2 file has no signature to test, so the extension alone leads here.
    gimp_register_load_handler(kLoadTg2, "tg2", "");
    gimp_register_file_handler_mime(kLoadFlk, "application/x-pc98-flk");
    gimp_register_load_handler(kLoadFlk, "flk", "");

    const struct {
        const char* name;
        const char* blurb;
        const char* label;
        const char* extension;
        const char* mime;
    } saves[] = {
        {kSaveAsk, "Exports an indexed image as a PC-9801 ASK picture", "PC-9801 ASK picture", "ask",
         "image/x-pc98-ask"},
        {kSaveTg2, "Exports an indexed image as a PC-9801 TG2 picture", "PC-9801 TG2 picture", "tg2",
         "image/x-pc98-tg2"},
        {kSaveFlk, "Exports an image opened from a PC-9801 FLK archive back into its member", "PC-9801 FLK member",
         "flk", "application/x-pc98-flk"},
    };
    for (const auto& save : saves) {
        // "INDEXED*" admits indexed drawables with and without an alpha channel, which is why
        // exportImageOf has to deal with pixels of two bytes. Exports return nothing but the
        // status, hence the zero count and the null table.
        gimp_install_procedure(save.name, save.blurb,
                               "As the picture it replaces (the file there, or the archive's member), else as the "
                               "image's identity says, else as a new picture; through tevo-pack's encoders.",
                               "tevo", "tevo", "2026", save.label, "INDEXED*", GIMP_PLUGIN, G_N_ELEMENTS(saveArgs), 0,
                               saveArgs, nullptr);
        gimp_register_file_handler_mime(save.name, save.mime);
        gimp_register_save_handler(save.name, save.extension, "");
    }
}

// An image of the picture, its identity attached; -1 when GIMP refused.
gint32 makeImage(const desktop::IndexedImage& picture) {
    // Width and height are above zero here, since both loaders drop or refuse pictures with an
    // empty clip.
    const gint32 image = gimp_image_new(picture.width, picture.height, GIMP_INDEXED);
    if (image == -1) return -1;
    gimp_image_set_filename(image, picture.title.c_str());
    guchar colours[16 * 3];
    // Spreads the 0..15 of a register over 0..255: 15 * 17 = 255 and 9 * 17 = 153. The export
    // expects multiples of 17 for the same reason, so an untouched colour map goes back without
    // loss.
    for (int i = 0; i < 16; ++i) {
        colours[3 * i] = static_cast<guchar>(picture.identity.palette[i].red * 17);
        colours[3 * i + 1] = static_cast<guchar>(picture.identity.palette[i].green * 17);
        colours[3 * i + 2] = static_cast<guchar>(picture.identity.palette[i].blue * 17);
    }
    // All 16 entries are set even if the picture uses fewer, so that a pixel's index stays equal
    // to its register number.
    gimp_image_set_colormap(image, colours, 16);
    const gint32 layer = gimp_layer_new(image, "Background", picture.width, picture.height, GIMP_INDEXED_IMAGE, 100,
                                        GIMP_LAYER_MODE_NORMAL);
    gimp_image_insert_layer(image, layer, -1, 0);
    GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
    // A null format means the buffer's own, so the bytes go in as indices with no colour
    // conversion. The layer has no alpha, which makes it one byte a pixel, and the automatic row
    // stride matches the packed rows.
    gegl_buffer_set(buffer, GEGL_RECTANGLE(0, 0, picture.width, picture.height), 0, nullptr, picture.indices.data(),
                    GEGL_AUTO_ROWSTRIDE);
    g_object_unref(buffer);
    const std::string identity = formatIdentity(picture.identity);
    // The size leaves out the closing zero of the string, so save must rebuild the text from data
    // and size together.
    GimpParasite* parasite = gimp_parasite_new(kIdentityParasite, GIMP_PARASITE_PERSISTENT,
                                               static_cast<guint32>(identity.size()), identity.c_str());
    gimp_image_attach_parasite(image, parasite);
    // Attaching copies the parasite into the image, so this one is still ours to free.
    gimp_parasite_free(parasite);
    // Filling the layer and attaching the parasite count as changes; without this a freshly opened
    // picture would be shown as modified.
    gimp_image_clean_all(image);
    return image;
}

GimpPDBStatusType load(const char* name, const char* path, GimpRunMode mode, gint32& image, std::string& why) {
    if (std::strcmp(name, kLoadFlk) == 0) {
        std::vector<desktop::IndexedImage> pictures;
        if (desktop::loadArchive(path, pictures, why) != 0) return GIMP_PDB_EXECUTION_ERROR;
        // -1 doubles as the mark for "no image yet", so the loop can tell the first picture from
        // the rest. loadArchive succeeds only with at least one picture, so image is set when the
        // loop ends.
        image = -1;
        for (const desktop::IndexedImage& picture : pictures) {
            const gint32 made = makeImage(picture);
            if (made == -1) {
                why = picture.title + ": GIMP made no image of it";
                return GIMP_PDB_EXECUTION_ERROR;
            }
            // The first is GIMP's to show; the others are shown here.
            if (image == -1)
                image = made;
            else if (mode == GIMP_RUN_INTERACTIVE)
                gimp_display_new(made);
        }
        return GIMP_PDB_SUCCESS;
    }
    desktop::IndexedImage picture;
    // Only the TG2 procedure asks for TG2; the archive procedure has already returned above.
    const PictureKind kind = std::strcmp(name, kLoadTg2) == 0 ? PictureKind::Tg2 : PictureKind::Ask;
    if (desktop::loadPicture(path, kind, picture, why) != 0) return GIMP_PDB_EXECUTION_ERROR;
    image = makeImage(picture);
    if (image == -1) {
        why = std::string(path) + ": GIMP made no image of it";
        return GIMP_PDB_EXECUTION_ERROR;
    }
    return GIMP_PDB_SUCCESS;
}

// The drawable's colour numbers and the image's colour map.
bool exportImageOf(gint32 image, gint32 drawable, desktop::ExportImage& out, std::string& why) {
    if (!gimp_drawable_is_indexed(drawable)) {
        why = "only an indexed image can be exported (Image > Mode > Indexed, at most 16 colours)";
        return false;
    }
    // The size is the drawable's and not the image's: a layer smaller than the canvas is exported
    // at its own size.
    out.width = gimp_drawable_width(drawable);
    out.height = gimp_drawable_height(drawable);
    // Reading in the drawable's own format keeps the raw indices; any other format would turn them
    // into colours.
    const Babl* format = gimp_drawable_get_format(drawable);
    const int bytesPerPixel = babl_format_get_bytes_per_pixel(format);
    std::vector<guchar> pixels(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) *
                               static_cast<std::size_t>(bytesPerPixel));
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    gegl_buffer_get(buffer, GEGL_RECTANGLE(0, 0, out.width, out.height), 1.0, format, pixels.data(),
                    GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    // One index a pixel, whatever the pixel size. A 3 x 2 drawable with alpha gives 12 bytes and 6
    // indices; pixel 4 has its index at byte 8 and its alpha at byte 9.
    out.indices.resize(pixels.size() / static_cast<std::size_t>(bytesPerPixel));
    for (std::size_t i = 0; i < out.indices.size(); ++i) {
        // An alpha byte after the index: the pictures have no transparency.
        if (bytesPerPixel == 2 && pixels[2 * i + 1] != 255) {
            why =
                "the image has transparent pixels; the pictures have none (Layer > Transparency > Remove Alpha "
                "Channel)";
            return false;
        }
        out.indices[i] = pixels[i * static_cast<std::size_t>(bytesPerPixel)];
    }
    gint colourCount = 0;
    // GIMP hands over a newly allocated copy of three bytes a colour, to be freed with g_free. The
    // count may exceed 16; it is passed on as it is, and the encoder decides what fits.
    guchar* colours = gimp_image_get_colormap(image, &colourCount);
    for (gint i = 0; i < colourCount; ++i)
        out.colours.push_back({colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]});
    g_free(colours);
    return true;
}

GimpPDBStatusType save(const char* name, gint32 image, gint32 drawable, const char* path, GimpRunMode mode,
                       std::string& why) {
    // The identity of the image as opened, before any export copy.
    PictureIdentity identity;
    bool haveIdentity = false;
    // An image without the parasite is fine and exports with no identity. One that is there but
    // cannot be parsed stops the export, as going on would silently lose the variant and place it
    // should record.
    if (GimpParasite* parasite = gimp_image_get_parasite(image, kIdentityParasite)) {
        std::string reason;
        // Built from pointer and size, because the stored data carries no closing zero.
        const std::string text(static_cast<const char*>(gimp_parasite_data(parasite)),
                               gimp_parasite_data_size(parasite));
        haveIdentity = parseIdentity(text, identity, reason) == 0;
        gimp_parasite_free(parasite);
        if (!haveIdentity) {
            why = std::string("the image's ") + kIdentityParasite + " parasite cannot be read: " + reason;
            return GIMP_PDB_EXECUTION_ERROR;
        }
    }
    std::string target = path;
    bool tg2 = std::strcmp(name, kSaveTg2) == 0;
    if (std::strcmp(name, kSaveFlk) == 0) {
        if (!haveIdentity) {
            why =
                "the image holds no picture identity, so it names no member of the archive: export it as "
                "ARCHIVE.FLK:MEMBER.ASK (or .TG2)";
            return GIMP_PDB_EXECUTION_ERROR;
        }
        // The archive's path and the identity's name are joined into a member path: "/p/A.FLK" and
        // "B.ASK" become "/p/A.FLK:B.ASK", which exportPicture splits again. The kind must come
        // from the identity too, as this procedure's name does not tell it.
        target += ":" + identity.name;
        tg2 = identity.kind == PictureKind::Tg2;
    }
    // gimp_export_image may replace both this and drawable with those of a temporary copy, so from
    // here on the two belong together and image is kept only for comparison.
    gint32 exported = image;
    if (mode == GIMP_RUN_INTERACTIVE) {
        // The export dialog needs the GIMP user interface set up first; the other run modes open
        // no dialog and skip both.
        gimp_ui_init("tevo", FALSE);
        // Indexed is the only ability declared, so GIMP itself offers to merge layers or convert
        // the image before the pixels are read.
        const GimpExportReturn made =
            gimp_export_image(&exported, &drawable, tg2 ? "TG2" : "ASK", GIMP_EXPORT_CAN_HANDLE_INDEXED);
        if (made == GIMP_EXPORT_CANCEL) return GIMP_PDB_CANCEL;
    }
    desktop::ExportImage picture;
    picture.identity = haveIdentity ? &identity : nullptr;
    std::string notes;
    // The short circuit matters: if the pixels cannot be taken, exportPicture is not called and
    // the target is not touched.
    const bool ok = exportImageOf(exported, drawable, picture, why) &&
                    desktop::exportPicture(target, tg2 ? PictureKind::Tg2 : PictureKind::Ask, picture, notes, why) == 0;
    // Done before ok is looked at, so the temporary copy goes away after a failed export as well.
    if (exported != image) gimp_image_delete(exported);
    if (!ok) return GIMP_PDB_EXECUTION_ERROR;
    // Notes tell of changes made to fit the format and do not turn success into failure. The text
    // goes in as an argument, so a percent sign in it is not read as a directive.
    if (!notes.empty()) g_message("%s: %s", path, notes.c_str());
    return GIMP_PDB_SUCCESS;
}

void run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn, GimpParam** returns) {
    // GIMP reads the returned values after this function has ended, and the error value points
    // into why, so both have to be static.
    static GimpParam values[2];
    static std::string why;
    // Needed before load or save touches a GEGL buffer.
    gegl_init(nullptr, nullptr);
    why.clear();
    *nreturn = 1;
    *returns = values;
    values[0].type = GIMP_PDB_STATUS;
    // Stays in place when too few arguments arrive, since neither branch below then runs.
    GimpPDBStatusType status = GIMP_PDB_CALLING_ERROR;
    const bool isLoad =
        std::strcmp(name, kLoadAsk) == 0 || std::strcmp(name, kLoadTg2) == 0 || std::strcmp(name, kLoadFlk) == 0;
    // param[2], the name as entered, is required by the count but not used; the filename in
    // param[1] is.
    if (isLoad && nparams >= 3) {
        gint32 image = -1;
        status = load(name, param[1].data.d_string, static_cast<GimpRunMode>(param[0].data.d_int32), image, why);
        if (status == GIMP_PDB_SUCCESS) {
            *nreturn = 2;
            values[1].type = GIMP_PDB_IMAGE;
            values[1].data.d_image = image;
        }
    } else if (!isLoad && nparams >= 5) {
        status = save(name, param[1].data.d_image, param[2].data.d_drawable, param[3].data.d_string,
                      static_cast<GimpRunMode>(param[0].data.d_int32), why);
    }
    values[0].data.d_status = status;
    // On failure the second value carries the message in place of an image. A cancelled export
    // leaves why empty, so only its status is returned and GIMP has no error text to show.
    if (status != GIMP_PDB_SUCCESS && !why.empty()) {
        *nreturn = 2;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = const_cast<gchar*>(why.c_str());
    }
}

}  // namespace

// The two empty places are the init and quit hooks, which this plug-in does without.
const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

// Expands to the program's main, which passes PLUG_IN_INFO to GIMP's library; the variable must
// therefore have this name and stand above it.
MAIN()
