// --png=DIR: the picture's rectangle, clipped to the screen, written as the
// PNG of output/png_encode.h, through the one host-file service.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/png_encode.h"
#include "state/identity.h"
#include "state/picture.h"

// The host path of DIR/NAME.png, NAME a host path relative to DIR (also
// when the directory has no host form, for the message), its directories
// created: 0, or -1 with the reason. DIR may be a link (the user's choice);
// a folder below it is made and entered without following one. With dirFd,
// the folder the file goes in stays open for the caller (who closes it)
// and *leaf is the file's name there.
int preparePngTarget(std::string_view directory, std::string_view hostName, std::string& target, std::string& reason,
                     int* dirFd = nullptr, std::string* leaf = nullptr);
// "tevo: cannot write TARGET: REASON" on standard error; -1.
int reportPngFailure(const std::string& target, const char* reason);

// Writes the picture in work to DIR/NAME.png (NAME as for preparePngTarget):
// 0 when written (its path in *written), 1 when --no-clobber kept a file
// that was there (noted), -1 on failure (said on standard error). An empty
// rectangle writes nothing and returns 0.
int exportPicturePng(std::string_view directory, std::string_view hostName, std::string* written = nullptr,
                     const PictureIdentity* identity = nullptr);
