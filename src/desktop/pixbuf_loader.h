// The gdk-pixbuf side of the loader: the module's vtable and format
// description for one picture kind. Each kind is a module of its own (a
// module is told neither the file's name nor which of its types matched):
// the ASK module checks the header, the TG2 module is chosen by name only.
#pragma once

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include "decode/picture_core.h"

namespace desktop {

// MIME type names, as the shared-mime-info package declares them.
inline constexpr const char* kAskMimeType = "image/x-pc98-ask";
inline constexpr const char* kTg2MimeType = "image/x-pc98-tg2";

void fillPictureVtable(GdkPixbufModule* module, PictureKind kind);
void fillPictureInfo(GdkPixbufFormat* info, PictureKind kind);

}  // namespace desktop
