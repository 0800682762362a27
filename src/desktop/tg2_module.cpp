// The TG2 module: pictures taken by their name.
#include "desktop/pixbuf_loader.h"

extern "C" {
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) { desktop::fillPictureVtable(module, PictureKind::Tg2); }
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) { desktop::fillPictureInfo(info, PictureKind::Tg2); }
}
