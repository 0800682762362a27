"""Pillow plug-in for PC-9801 .ASK and .TG2 pictures and the members of .FLK archives.

    import PIL.Image
    import tevo.pillow

    im = PIL.Image.open("CG01.ASK")      # mode "P", 16 colours in register order
    im.info["tevo"]                       # its identity: kind, variant, place, palette, name
    im.save("CG01.ASK")                   # back through tevo's encoder, as the identity says
    tevo.pillow.save(im, "CG01.ASK")      # the same, but a refusal leaves the old file as it was

An ASK file is known by its tag. A TG2 file has no signature: it is taken
only by a name ending in .tg2 (any case) or with formats=["TG2"].
"""

import os
import sys

from PIL import Image, ImageFile, ImagePalette

from . import _library
from ._library import TevoError, identity_text, parse_identity  # noqa: F401 (for users)

# The biggest picture codes to well under 1 MiB; the bound keeps a hostile
# stream from holding memory without end.
LARGEST_FILE = 16 << 20


def _picture_image(picture):
    im = Image.frombytes("P", (picture.width, picture.height), picture.pixels)
    im.putpalette(_palette_of(picture.identity), "RGB")
    im.info["tevo"] = picture.identity
    return im


def _palette_of(identity):
    return bytes(component * 17 for colour in identity["palette"] for component in colour)


class _PixelsDecoder(ImageFile.PyDecoder):
    """Hands over the pixels the library decoded when the file was opened."""

    _pulls_fd = True

    def decode(self, buffer):
        self.set_as_raw(self.args[0])
        return -1, 0


Image.register_decoder("tevo", _PixelsDecoder)


def _name_of(image_file):
    name = image_file.filename or getattr(image_file.fp, "name", "")
    return os.fsdecode(name) if isinstance(name, (str, bytes, os.PathLike)) else ""


class _TevoImageFile(ImageFile.ImageFile):
    _kind = _library.KIND_ASK

    def _open(self):
        data = self.fp.read(LARGEST_FILE + 1)
        if len(data) > LARGEST_FILE:
            raise OSError(f"{self.format} picture: the file is too large for a picture (over 16 MiB)")
        name = _name_of(self)
        try:
            picture = _library.decode(data, self._kind, os.path.basename(name) or None)
        except TevoError as error:
            raise OSError(f"{self.format} picture: {error}") from None
        self._size = (picture.width, picture.height)
        try:
            self.mode = "P"
        except AttributeError:  # Pillow 10.1 and later
            self._mode = "P"
        self.palette = ImagePalette.raw("RGB", _palette_of(picture.identity))
        self.info["tevo"] = picture.identity
        self.tile = [("tevo", (0, 0) + self.size, 0, (picture.pixels,))]


class AskImageFile(_TevoImageFile):
    format = "ASK"
    format_description = "PC-9801 ASK picture"
    _kind = _library.KIND_ASK


def _tg2_asked():
    # Image.open keeps the formats it was given in its own frame: the list
    # passed, or Pillow's list of every format when none was.
    frame = sys._getframe(1)
    while frame is not None:
        if frame.f_code is Image.open.__code__:
            formats = frame.f_locals.get("formats")
            return formats is not Image.ID and any(f.upper() == "TG2" for f in formats or ())
        frame = frame.f_back
    return True  # built directly, not through Image.open: asked for by name


class Tg2ImageFile(_TevoImageFile):
    format = "TG2"
    format_description = "PC-9801 TG2 picture"
    _kind = _library.KIND_TG2

    def _open(self):
        if not _name_of(self).lower().endswith(".tg2") and not _tg2_asked():
            raise SyntaxError("not named .tg2, and TG2 was not asked for")
        super()._open()


def _palette_of_image(im):
    palette = im.getpalette("RGB") or []
    palette = (list(palette) + [0] * 48)[:48]
    registers = []
    for k in range(16):
        colour = palette[3 * k:3 * k + 3]
        if any(c % 17 for c in colour):
            raise ValueError(
                f"palette entry {k}, #{colour[0]:02X}{colour[1]:02X}{colour[2]:02X}, is not on the 4-bit grid: "
                "red, green and blue must each be a multiple of 17 (00, 11, 22 ... FF)")
        registers.append(tuple(c // 17 for c in colour))
    return registers


def _identity_for(im, variant_default, options):
    """The identity to save with: the image's own (or that of the PNG tevo
    wrote it from), then the save's keywords."""
    identity = dict(im.info.get("tevo") or {})
    if not identity and "tevo:identity" in im.info:
        # Refused as tevo-pack refuses it: a picture put back somewhere else
        # with no word would be another picture.
        try:
            identity = _library.parse_identity(im.info["tevo:identity"])
        except TevoError as error:
            if "variant" not in options:
                raise ValueError(f"cannot save as {variant_default == 'TG2' and 'TG2' or 'ASK'}: {error}; give "
                                 "variant= (and left=, top=), or delete info[\"tevo:identity\"] to save it as a "
                                 "new picture") from None
            identity = {}
    asked = options.get("tevo")
    if asked:
        identity.update(asked)
    for key in ("variant", "left", "top"):
        if key in options:
            identity[key] = options[key]
    wants_tg2 = variant_default == "TG2"
    if (identity.get("variant") == "TG2") != wants_tg2 or identity.get("variant") not in _library.VARIANTS:
        # Another format's identity, or none: the format's own start.
        identity = {"variant": variant_default, "left": 0, "top": 0,
                    **{k: options[k] for k in ("variant", "left", "top") if k in options}}
    return identity


def _encoded(im, variant_default, options):
    """The file's bytes, every check made: ValueError when it cannot be coded."""
    if im.mode != "P":
        raise ValueError(f"cannot save mode {im.mode} as {variant_default == 'TG2' and 'TG2' or 'ASK'}: "
                         "only indexed pictures (mode P) of up to 16 colours, for example "
                         "im.quantize(16) of a picture already on the 4-bit grid")
    identity = _identity_for(im, variant_default, options)
    identity["palette"] = _palette_of_image(im)
    try:
        return _library.encode(identity, im.tobytes(), im.width, im.height)
    except TevoError as error:
        raise ValueError(f"cannot save as {identity['variant']}: {error}") from None


# Pillow's im.save opens (and so empties) the file before it calls these,
# and offers a plug-in no hook before that: a refused im.save over an
# existing file leaves it empty. save() below codes first and then
# replaces the file whole.
def _save_ask(im, fp, filename):
    fp.write(_encoded(im, "PD1", im.encoderinfo))


def _save_tg2(im, fp, filename):
    fp.write(_encoded(im, "TG2", im.encoderinfo))


_DEFAULT_VARIANTS = {"ASK": "PD1", "TG2": "TG2"}


def save(im, path, format=None, **params):
    """Saves im as an .ASK or .TG2 file, as im.save(path, **params) does, but
    safely: the picture is coded first, and the file is replaced only whole
    (as tevo writes its files: never through a link, its permission bits
    kept), so a save that is refused (ValueError) or fails (OSError)
    leaves a file already there as it was. format is "ASK" or "TG2",
    else the name's extension says."""
    name = os.fsdecode(path)
    format = (format or os.path.splitext(name)[1][1:]).upper()
    if format not in _DEFAULT_VARIANTS:
        raise ValueError(f"{name}: tevo.pillow.save writes .ASK and .TG2 files (or give format=\"ASK\" or \"TG2\")")
    im.load()  # the text chunks of a PNG after its image data come with the pixels
    data = _encoded(im, _DEFAULT_VARIANTS[format], params)
    try:
        _library.write_file(path, data)
    except TevoError as error:
        raise OSError(str(error)) from None


def png_info(im):
    """A PngInfo carrying the image's identity, as tevo --png writes it:
    im.save("X.png", pnginfo=tevo.pillow.png_info(im))."""
    from PIL import PngImagePlugin

    info = PngImagePlugin.PngInfo()
    info.add_text("tevo:identity", _library.identity_text(im.info["tevo"]))
    return info


class Member:
    """An archive member: its name as tevo shows it, kind ("ask", "tg2", "other"),
    offset and length; data (its bytes, None when they lie outside the archive);
    image (a picture member as drawn, else None) or error (why it was not)."""

    def __init__(self, entry):
        self.name = entry["name"]
        self.stored_name = entry["stored_name"]
        self.kind = entry["kind"]
        self.offset = entry["offset"]
        self.length = entry["length"]
        self.data = None
        self.image = None
        self.error = None

    def __repr__(self):
        return f"<tevo.pillow.Member {self.name!r} {self.kind} {self.length} bytes at {self.offset}>"


def iter_archive(fp):
    """The members of an .FLK archive (a path or a binary file), in order.

    The pictures are drawn one after another on one screen, as tevo shows
    the archive: a PD picture may copy from what the member before it left.
    """
    if isinstance(fp, (str, bytes, os.PathLike)):
        with open(fp, "rb") as f:
            data = f.read(LARGEST_FILE + 1)
    else:
        data = fp.read(LARGEST_FILE + 1)
    if len(data) > LARGEST_FILE:
        raise OSError("the file is too large for an archive (over 16 MiB)")
    try:
        archive = _library.Archive(bytes(data))
    except TevoError as error:
        raise OSError(f"FLK archive: {error}") from None
    screen = _library.Screen()
    for index in range(len(archive)):
        member = Member(archive.member(index))
        try:
            member.data = archive.read(index)
            if member.kind in ("ask", "tg2"):
                member.image = _picture_image(archive.decode(index, screen))
        except TevoError as error:
            member.error = str(error)
        yield member


Image.register_open(AskImageFile.format, AskImageFile, lambda prefix: _library.is_ask(prefix))
Image.register_save(AskImageFile.format, _save_ask)
Image.register_extension(AskImageFile.format, ".ask")
Image.register_mime(AskImageFile.format, "image/x-pc98-ask")

# A name ending in .tg2 is a TG2 picture whatever its first bytes look like
# to the formats tried before it: it is tried first, and passes on the rest
# at once.
Image.register_open(Tg2ImageFile.format, Tg2ImageFile, lambda prefix: True)
Image.ID.remove(Tg2ImageFile.format)
Image.ID.insert(0, Tg2ImageFile.format)
Image.register_save(Tg2ImageFile.format, _save_tg2)
Image.register_extension(Tg2ImageFile.format, ".tg2")
Image.register_mime(Tg2ImageFile.format, "image/x-pc98-tg2")
