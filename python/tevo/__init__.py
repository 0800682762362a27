"""tevo: PC-9801 .ASK and .TG2 pictures and .FLK archives, through libtevo.

import tevo.pillow registers the formats with Pillow (PIL).
"""

from ._library import Archive, Picture, Screen, TevoError, decode, encode, version

__all__ = ["Archive", "Picture", "Screen", "TevoError", "decode", "encode", "version"]
