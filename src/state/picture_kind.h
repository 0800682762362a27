// Which picture a file or member is: the loader that takes it and the
// variant its header names.
#pragma once

enum class PictureKind { Ask, Tg2 };
// As the type line of -I names them.
enum class PictureType { Nk, Pd1, Pd2, Pd3, Tg2 };
