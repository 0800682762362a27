// The ASK module: pictures recognised by their header.
#include "desktop/pixbuf_loader.h"

extern "C" {
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) { desktop::fillPictureVtable(module, PictureKind::Ask); }
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) { desktop::fillPictureInfo(info, PictureKind::Ask); }
}
