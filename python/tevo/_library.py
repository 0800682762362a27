"""libtevo through ctypes: the calls the Pillow plug-in needs, as Python.

ctypes releases the interpreter lock around each call; the library is
thread-safe, so pictures decode on several threads at once.
"""

import ctypes
import os

from . import _location


class TevoError(Exception):
    """A failure the library reported: status (a tevo_status) and its sentence."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class _Error(ctypes.Structure):
    _fields_ = [("status", ctypes.c_int), ("message", ctypes.c_char * 256)]


class _Colour(ctypes.Structure):
    _fields_ = [("red", ctypes.c_ubyte), ("green", ctypes.c_ubyte), ("blue", ctypes.c_ubyte)]


class _Identity(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_int),
        ("kind", ctypes.c_int),
        ("variant", ctypes.c_int),
        ("left", ctypes.c_int),
        ("top", ctypes.c_int),
        ("palette", _Colour * 16),
        ("name", ctypes.c_char_p),
    ]


class _Picture(ctypes.Structure):
    _fields_ = [
        ("identity", _Identity),
        ("left", ctypes.c_int),
        ("top", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("pixels", ctypes.POINTER(ctypes.c_ubyte)),
        ("screen", ctypes.POINTER(ctypes.c_ubyte)),
        ("header_left", ctypes.c_int),
        ("header_top", ctypes.c_int),
        ("header_width", ctypes.c_int),
        ("header_height", ctypes.c_int),
    ]


class _Member(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("stored_name", ctypes.c_char_p),
        ("offset", ctypes.c_longlong),
        ("length", ctypes.c_longlong),
        ("kind", ctypes.c_int),
        ("utf8_name", ctypes.c_char_p),
    ]


KIND_AUTO, KIND_ASK, KIND_TG2, KIND_FLK, KIND_OTHER = range(5)
KIND_NAMES = {KIND_ASK: "ask", KIND_TG2: "tg2", KIND_FLK: "flk", KIND_OTHER: "other"}
VARIANT_NAMES = {1: "NK", 2: "PD1", 3: "PD2", 4: "PD3", 5: "TG2"}
VARIANTS = {name: number for number, name in VARIANT_NAMES.items()}
IDENTITY_VERSION = 1
_DECODE_SCREEN = 1


def _load():
    try:
        return ctypes.CDLL(_location.LIBRARY)
    except OSError:
        # Moved since it was installed: wherever the dynamic loader finds it.
        return ctypes.CDLL("libtevo.so.1")


_lib = _load()


def _declare(name, restype, *argtypes):
    function = getattr(_lib, name)
    function.restype = restype
    function.argtypes = argtypes
    return function


_p_error = ctypes.POINTER(_Error)
_p_picture = ctypes.POINTER(_Picture)
_p_member = ctypes.POINTER(_Member)
_size_p = ctypes.POINTER(ctypes.c_size_t)
_bytes_p = ctypes.POINTER(ctypes.c_ubyte)

_version = _declare("tevo_version_string", ctypes.c_char_p)
_is_ask = _declare("tevo_is_ask", ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t)
_decode = _declare(
    "tevo_decode", _p_picture, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p,
    ctypes.c_uint, _p_error)
_picture_free = _declare("tevo_picture_free", None, _p_picture)
_screen_new = _declare("tevo_screen_new", ctypes.c_void_p, _p_error)
_screen_free = _declare("tevo_screen_free", None, ctypes.c_void_p)
_archive_open = _declare("tevo_archive_open", ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, _p_error)
_archive_free = _declare("tevo_archive_free", None, ctypes.c_void_p)
_archive_count = _declare("tevo_archive_count", ctypes.c_size_t, ctypes.c_void_p)
_archive_member = _declare("tevo_archive_member", _p_member, ctypes.c_void_p, ctypes.c_size_t)
_archive_read = _declare("tevo_archive_read", _bytes_p, ctypes.c_void_p, ctypes.c_size_t, _size_p, _p_error)
_archive_decode = _declare(
    "tevo_archive_decode", _p_picture, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_uint, _p_error)
_encode = _declare(
    "tevo_encode", _bytes_p, ctypes.POINTER(_Identity), ctypes.c_char_p, ctypes.c_int, ctypes.c_int, _size_p,
    _p_error)
_free = _declare("tevo_free", None, ctypes.c_void_p)
_identity_format = _declare("tevo_identity_format", ctypes.c_void_p, ctypes.POINTER(_Identity), _p_error)
_identity_parse = _declare("tevo_identity_parse", ctypes.POINTER(_Identity), ctypes.c_char_p, _p_error)
_identity_free = _declare("tevo_identity_free", None, ctypes.POINTER(_Identity))
_write_file = _declare("tevo_write_file", ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t, _p_error)


def version():
    return _version().decode()


def is_ask(prefix):
    return bool(_is_ask(prefix, len(prefix)))


def _raise(error):
    raise TevoError(error.status, error.message.decode("utf-8", "replace"))


def _text(raw):
    return "" if raw is None else os.fsdecode(raw)


def _identity_dict(i):
    """The identity record as a dict, its fields named as in its text form."""
    return {
        "version": i.version,
        "kind": KIND_NAMES.get(i.kind, "other"),
        "variant": VARIANT_NAMES.get(i.variant, ""),
        "left": i.left,
        "top": i.top,
        "palette": [(c.red, c.green, c.blue) for c in i.palette],
        "name": _text(i.name),
    }


def _identity_struct(identity):
    i = _Identity()
    i.version = int(identity.get("version", IDENTITY_VERSION))
    i.variant = VARIANTS.get(identity.get("variant"), 0)
    i.kind = KIND_TG2 if identity.get("variant") == "TG2" else KIND_ASK
    i.left = int(identity.get("left", 0))
    i.top = int(identity.get("top", 0))
    for k, (r, g, b) in enumerate(identity["palette"]):
        i.palette[k] = _Colour(r, g, b)
    name = identity.get("name")
    i.name = os.fsencode(name) if name else None
    return i


def identity_text(identity):
    """The text form of an identity (as tevo --png writes into a PNG's "tevo:identity" chunk)."""
    error = _Error()
    text = _identity_format(ctypes.byref(_identity_struct(identity)), ctypes.byref(error))
    if not text:
        _raise(error)
    try:
        return ctypes.string_at(text).decode("ascii")
    finally:
        _free(text)


def parse_identity(text):
    """The identity (a dict) of a text form; TevoError for any other text."""
    error = _Error()
    identity = _identity_parse(text.encode("utf-8", "replace") if isinstance(text, str) else text,
                               ctypes.byref(error))
    if not identity:
        _raise(error)
    try:
        return _identity_dict(identity.contents)
    finally:
        _identity_free(identity)


class Picture:
    """A decoded picture: its pixels (one index a byte), size, place and identity."""

    def __init__(self, picture):
        p = picture.contents
        self.left, self.top, self.width, self.height = p.left, p.top, p.width, p.height
        self.pixels = ctypes.string_at(p.pixels, p.width * p.height)
        self.screen = ctypes.string_at(p.screen, 640 * 400) if p.screen else None
        self.identity = _identity_dict(p.identity)


def _taken(picture, error):
    if not picture:
        _raise(error)
    try:
        return Picture(picture)
    finally:
        _picture_free(picture)


class Screen:
    """A 640 x 400 screen that keeps what the pictures drawn on it left."""

    def __init__(self):
        error = _Error()
        self._handle = _screen_new(ctypes.byref(error))
        if not self._handle:
            _raise(error)

    def __del__(self):
        if getattr(self, "_handle", None):
            _screen_free(self._handle)
            self._handle = None


def decode(data, kind=KIND_AUTO, name=None, screen=None):
    """A Picture from the bytes of an .ASK or .TG2 file; TevoError when there is none."""
    error = _Error()
    raw_name = os.fsencode(name) if name else None
    handle = screen._handle if screen else None
    return _taken(_decode(data, len(data), kind, raw_name, handle, 0, ctypes.byref(error)), error)


class Archive:
    """An archive's directory and its members' bytes."""

    def __init__(self, data):
        error = _Error()
        self._handle = _archive_open(data, len(data), ctypes.byref(error))
        if not self._handle:
            _raise(error)

    def __del__(self):
        if getattr(self, "_handle", None):
            _archive_free(self._handle)
            self._handle = None

    def __len__(self):
        return _archive_count(self._handle)

    def member(self, index):
        m = _archive_member(self._handle, index).contents
        return {
            "name": m.utf8_name.decode("utf-8"),
            "stored_name": m.stored_name or b"",
            "offset": m.offset,
            "length": m.length,
            "kind": KIND_NAMES.get(m.kind, "other"),
        }

    def read(self, index):
        error = _Error()
        size = ctypes.c_size_t()
        data = _archive_read(self._handle, index, ctypes.byref(size), ctypes.byref(error))
        if not data:
            _raise(error)
        return ctypes.string_at(data, size.value)

    def decode(self, index, screen=None):
        error = _Error()
        handle = screen._handle if screen else None
        return _taken(_archive_decode(self._handle, index, handle, 0, ctypes.byref(error)), error)


def encode(identity, pixels, width, height):
    """The bytes of the file that the identity (a dict as Picture.identity) names."""
    i = _identity_struct(identity)
    error = _Error()
    size = ctypes.c_size_t()
    data = _encode(ctypes.byref(i), bytes(pixels), width, height, ctypes.byref(size), ctypes.byref(error))
    if not data:
        _raise(error)
    try:
        return ctypes.string_at(data, size.value)
    finally:
        _free(data)


def write_file(path, data):
    """Writes data as the file at path whole, as tevo writes its files: an
    existing file is replaced only once the new one is complete (never
    through a link, its permission bits kept); on failure it is as it was."""
    error = _Error()
    if _write_file(os.fsencode(path), bytes(data), len(data), ctypes.byref(error)) != 0:
        _raise(error)
