// --png on worker threads: a drawn picture's rectangle and palette are
// copied out of the machine and encoded and written while the next picture
// is decoded. Files are put in place, and failures reported, in the order of
// the pictures, always on the calling thread; everything queued is done by
// the time the process exits.
#pragma once

#include <string_view>

// Queues the PNG of the picture in work for DIR/BASE.png, as
// exportPicturePng writes it. An empty rectangle queues nothing.
void queuePicturePng(std::string_view directory, std::string_view baseName);

// Waits until every queued PNG is in place or reported.
void finishPicturePngs();
