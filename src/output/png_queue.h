// --png on worker threads: a drawn picture's rectangle and palette are
// copied out of the machine and encoded and written while the next picture
// is decoded. Files are put in place, and failures reported, in the order of
// the pictures, always on the calling thread; everything queued is done by
// the time the process exits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/identity.h"
#include "state/picture.h"

// Queues the PNG of clip (on the screen) of planes through palette for
// DIR/NAME.png, as exportPicturePng writes it (NAME a host path relative to
// DIR), with identity's chunk when given; the planes are copied before the
// call returns. 0 when
// queued (the target in *target) or when an empty rectangle queues nothing;
// 1 when --no-clobber keeps a file that was there (noted); -1 when it failed
// at once (reported). item names the picture for a failure found later.
int queuePicturePng(const std::uint8_t* planes, const PictureRect& clip, const PaletteEntry* palette,
                    std::string_view directory, std::string_view hostName, std::uint64_t item,
                    const PictureIdentity* identity, std::string* target = nullptr);

// Waits until every queued PNG is in place or reported.
void finishPicturePngs();

// Called on the queuing thread, after the message, for each PNG that failed
// after it was queued.
void setLatePngFailureHandler(void (*handler)(std::uint64_t item));
