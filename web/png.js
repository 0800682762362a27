// PNG in the page: the 4-bit indexed PNG tevo writes, and the reading of
// any PNG an image editor gives back, into the form tevo-pack's encoder
// takes. The deflate is the browser's own (CompressionStream and
// DecompressionStream, zlib format); a browser without CompressionStream
// gets stored blocks, which every PNG reader takes.
"use strict";

const TevoPng = (() => {
  const signature = [137, 80, 78, 71, 13, 10, 26, 10];

  const crcTable = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }
  function crc32(bytes, start, end) {
    let c = 0xffffffff;
    for (let i = start; i < end; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  async function streamThrough(stream, bytes) {
    const writer = stream.writable.getWriter();
    writer.write(bytes).catch(() => {});
    writer.close().catch(() => {});
    const out = new Uint8Array(await new Response(stream.readable).arrayBuffer());
    return out;
  }

  // zlib stream of stored blocks (at most 65,535 bytes each).
  function storedZlib(data) {
    const blocks = Math.max(1, Math.ceil(data.length / 65535));
    const out = new Uint8Array(2 + data.length + 5 * blocks + 4);
    out[0] = 0x78;
    out[1] = 0x01;
    let at = 2;
    for (let b = 0; b < blocks; b++) {
      const from = b * 65535;
      const n = Math.min(65535, data.length - from);
      out[at++] = b === blocks - 1 ? 1 : 0;
      out[at++] = n & 0xff;
      out[at++] = n >> 8;
      out[at++] = ~n & 0xff;
      out[at++] = (~n >> 8) & 0xff;
      out.set(data.subarray(from, from + n), at);
      at += n;
    }
    let a = 1, s = 0;
    for (let i = 0; i < data.length; i++) {
      a = (a + data[i]) % 65521;
      s = (s + a) % 65521;
    }
    const adler = ((s << 16) | a) >>> 0;
    out[at++] = adler >>> 24;
    out[at++] = (adler >>> 16) & 0xff;
    out[at++] = (adler >>> 8) & 0xff;
    out[at++] = adler & 0xff;
    return out;
  }

  async function deflate(data) {
    if (typeof CompressionStream === "function") return streamThrough(new CompressionStream("deflate"), data);
    return storedZlib(data);
  }

  // The bytes the filtered rows of an image take, every pass with its
  // filter bytes.
  function imageDataBytes(width, height, bitsPerPixel, interlace) {
    const passes = interlace ? adam7 : [[0, 0, 1, 1]];
    let n = 0;
    for (const [x0, y0, dx, dy] of passes) {
      const w = Math.ceil((width - x0) / dx), h = Math.ceil((height - y0) / dy);
      if (w > 0 && h > 0) n += h * (1 + Math.ceil((w * bitsPerPixel) / 8));
    }
    return n;
  }

  // A reader of the zlib stream data inflated; cancel it when done.
  function inflating(data) {
    const stream = new DecompressionStream("deflate");
    const writer = stream.writable.getWriter();
    writer.write(data).catch(() => {});
    writer.close().catch(() => {});
    return stream.readable.getReader();
  }

  // Inflates no more than needed bytes (as a reader stops after the last
  // row), so that data inflating to far more cost nothing.
  async function inflateUpTo(data, needed) {
    const reader = inflating(data);
    const out = new Uint8Array(needed);
    let have = 0;
    try {
      while (have < needed) {
        const {value, done} = await reader.read();
        if (done) break;
        const take = Math.min(value.length, needed - have);
        out.set(value.subarray(0, take), have);
        have += take;
      }
    } catch (e) {
      if (have < needed) fail("the image data are damaged (they do not inflate)");
    } finally {
      reader.cancel().catch(() => {});
    }
    if (have < needed) fail("the image data end early");
    return out;
  }

  // Bytes as Latin-1 characters, a piece at a time (a spread of a long
  // chunk would pass the engine's limit on arguments).
  function chars(bytes) {
    let out = "";
    for (let i = 0; i < bytes.length; i += 8192) out += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return out;
  }

  // A compressed text chunk's text, or null when it does not inflate or
  // would pass limit bytes (the chunk is then dropped, as a damaged one).
  async function inflateText(data, limit) {
    const reader = inflating(data);
    const parts = [];
    let have = 0;
    try {
      for (;;) {
        const {value, done} = await reader.read();
        if (done) break;
        have += value.length;
        if (have > limit) return null;
        parts.push(value);
      }
    } catch (e) {
      return null;
    } finally {
      reader.cancel().catch(() => {});
    }
    return parts.map(chars).join("");
  }

  // The key and text of a tEXt, zTXt or iTXt chunk ({key, text}, the text's
  // bytes as Latin-1 characters), or null for one that is malformed. Only
  // the keys in inflated have their compressed text inflated.
  async function textOf(type, data, inflated) {
    const nul = data.indexOf(0);
    if (nul <= 0) return null;
    const key = chars(data.subarray(0, nul));
    let at = nul + 1, compressed = type === "zTXt";
    if (type === "iTXt") {
      if (at + 2 > data.length || data[at] > 1 || (data[at] === 1 && data[at + 1] !== 0)) return null;
      compressed = data[at] === 1;
      at += 2;
      for (let skip = 0; skip < 2; skip++) {  // the language tag and the translated keyword
        const end = data.indexOf(0, at);
        if (end < 0) return null;
        at = end + 1;
      }
    } else if (compressed) {
      if (data[at] !== 0) return null;  // deflate is the only method
      at += 1;
    }
    if (at > data.length) return null;
    const rest = data.subarray(at);
    if (!compressed) return {key, text: chars(rest)};
    if (!inflated.includes(key)) return null;
    const text = await inflateText(rest, textLimit);
    return text === null ? null : {key, text};
  }
  // Far more than any identity takes (and Pillow's limit for a text too).
  const textLimit = 1 << 20;

  function latin1(text) {
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 0xff;
    return out;
  }

  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    out.set(latin1(type), 4);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out, 4, 8 + data.length));
    return out;
  }

  // width x height indices (0..15, a byte a pixel), the 16 registers as 48
  // bytes 0..15, and the text chunks as [key, value] pairs (Latin-1).
  async function writeIndexed(width, height, indices, registers, texts) {
    const header = new Uint8Array(13);
    const hv = new DataView(header.buffer);
    hv.setUint32(0, width);
    hv.setUint32(4, height);
    header.set([4, 3, 0, 0, 0], 8);  // 4 bits, palette, deflate, no filter choice, no interlace
    const plte = new Uint8Array(48);
    for (let i = 0; i < 48; i++) plte[i] = registers[i] * 17;
    const rowBytes = (width + 1) >> 1;
    const raw = new Uint8Array((rowBytes + 1) * height);
    for (let y = 0; y < height; y++) {
      const row = y * (rowBytes + 1);
      raw[row] = 0;  // filter: none
      for (let x = 0; x < width; x++) {
        const v = indices[y * width + x] & 15;
        raw[row + 1 + (x >> 1)] |= x & 1 ? v : v << 4;
      }
    }
    const parts = [Uint8Array.from(signature), chunk("IHDR", header), chunk("PLTE", plte)];
    for (const [key, value] of texts || []) {
      const k = latin1(key), v = latin1(value);
      const data = new Uint8Array(k.length + 1 + v.length);
      data.set(k, 0);
      data.set(v, k.length + 1);
      parts.push(chunk("tEXt", data));
    }
    parts.push(chunk("IDAT", await deflate(raw)), chunk("IEND", new Uint8Array(0)));
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  function fail(message) {
    throw new Error(message);
  }

  // The seven passes of an interlaced image: first column and row, steps.
  const adam7 = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];
  const channelsOf = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4};
  const depthsOf = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16]};

  function paeth(a, b, c) {
    const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  }

  // Undoes the filters of one pass (w x h) starting at data[at]; returns
  // its rows and where the next pass begins.
  function unfilter(data, at, w, h, bpp, rowBytes) {
    const rows = new Uint8Array(rowBytes * h);
    for (let y = 0; y < h; y++) {
      if (at + 1 + rowBytes > data.length) fail("the image data end early");
      const type = data[at++];
      const row = y * rowBytes;
      for (let i = 0; i < rowBytes; i++) {
        const x = data[at + i];
        const a = i >= bpp ? rows[row + i - bpp] : 0;
        const b = y > 0 ? rows[row - rowBytes + i] : 0;
        const c = y > 0 && i >= bpp ? rows[row - rowBytes + i - bpp] : 0;
        let v;
        switch (type) {
          case 0: v = x; break;
          case 1: v = x + a; break;
          case 2: v = x + b; break;
          case 3: v = x + ((a + b) >> 1); break;
          case 4: v = x + paeth(a, b, c); break;
          default: fail("a row has the unknown filter " + type);
        }
        rows[row + i] = v & 0xff;
      }
      at += rowBytes;
    }
    return {rows, at};
  }

  function sampleAt(rows, rowBytes, depth, y, i) {
    if (depth === 8) return rows[y * rowBytes + i];
    if (depth === 16) return (rows[y * rowBytes + 2 * i] << 8) | rows[y * rowBytes + 2 * i + 1];
    const bit = i * depth;
    const byte = rows[y * rowBytes + (bit >> 3)];
    return (byte >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
  }

  // What tevo-pack reads from a PNG: the size; a palette PNG's palette
  // (RGBA, alpha from tRNS) and one index a pixel; any other PNG as RGBA a
  // pixel (grey made RGB, a tRNS colour made transparent, 1, 2 and 4-bit
  // grey scaled to 8 bits, 16 bits kept); and its text chunks (tEXt, and
  // zTXt and iTXt, the compressed ones inflated for the identity). Pixels are
  // left out, as tevo-pack leaves them, when the size fits no picture.
  async function read(bytes) {
    if (bytes.length < 8 || signature.some((b, i) => bytes[i] !== b)) fail("it is not a PNG file");
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let at = 8;
    let header = null, palette = null, trns = null, ended = false;
    const idat = [];
    const texts = {};
    while (at < bytes.length) {
      if (at + 12 > bytes.length) fail("the file ends inside a chunk");
      const length = view.getUint32(at);
      if (length > 0x7fffffff || at + 12 + length > bytes.length) fail("the file ends inside a chunk");
      const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
      const data = bytes.subarray(at + 8, at + 8 + length);
      const critical = (bytes[at + 4] & 0x20) === 0;
      const crcOk = crc32(bytes, at + 4, at + 8 + length) === view.getUint32(at + 8 + length);
      at += 12 + length;
      if (!crcOk) {
        if (critical) fail("the " + type + " chunk is damaged (its CRC does not match)");
        continue;  // a damaged ancillary chunk is dropped
      }
      if (!header && type !== "IHDR") fail("the file does not begin with its IHDR chunk");
      if (type === "IHDR") {
        if (header || length !== 13) fail("the IHDR chunk is malformed");
        const dv = new DataView(data.buffer, data.byteOffset, 13);
        header = {width: dv.getUint32(0), height: dv.getUint32(4), depth: data[8], colourType: data[9],
                  compression: data[10], filter: data[11], interlace: data[12]};
        const depths = depthsOf[header.colourType];
        if (!depths || !depths.includes(header.depth)) fail("the IHDR chunk is malformed");
        if (header.width === 0 || header.height === 0 || header.width > 0x7fffffff || header.height > 0x7fffffff)
          fail("the image has an invalid size");
        if (header.compression !== 0 || header.filter !== 0 || header.interlace > 1) fail("the IHDR chunk is malformed");
      } else if (type === "PLTE") {
        if (length % 3 !== 0 || length === 0 || length / 3 > 256) fail("the palette is malformed");
        palette = data;
      } else if (type === "tRNS") {
        trns = data;
      } else if (type === "IDAT") {
        idat.push(data);
      } else if (type === "tEXt" || type === "zTXt" || type === "iTXt") {
        // Editors keep the identity in any of the three; Qt's writer
        // compresses it into a zTXt chunk.
        const text = await textOf(type, data, ["tevo:identity"]);
        if (text) texts[text.key] = text.text;
      } else if (type === "IEND") {
        ended = true;
        break;
      } else if (critical) {
        fail("the file has a critical chunk " + type + " that no reader knows");
      }
    }
    if (!header) fail("the file has no IHDR chunk");
    const {width, height, depth, colourType} = header;
    const image = {width, height, maxValue: depth === 16 ? 65535 : 255, indexed: colourType === 3,
                   palette: null, index: null, pixels: null, pixelsRead: false, texts};
    if (colourType === 3) {
      if (!palette) fail("the palette PNG has no palette");
      const count = palette.length / 3;
      image.palette = new Uint16Array(4 * count);
      for (let i = 0; i < count; i++) {
        image.palette.set([palette[3 * i], palette[3 * i + 1], palette[3 * i + 2],
                           trns && i < trns.length ? trns[i] : 255], 4 * i);
      }
    }
    if (width > 640 || height > 400) return image;  // the size alone refuses it
    if (idat.length === 0) fail("the file has no image data");
    if (!ended) fail("the file ends before its IEND chunk");
    const joined = new Uint8Array(idat.reduce((n, d) => n + d.length, 0));
    let j = 0;
    for (const d of idat) {
      joined.set(d, j);
      j += d.length;
    }
    const channels = channelsOf[colourType];
    const bitsPerPixel = channels * depth;
    const data = await inflateUpTo(joined, imageDataBytes(width, height, bitsPerPixel, header.interlace));
    const bpp = Math.max(1, bitsPerPixel >> 3);
    // Sample values of every pixel, before any expansion: channels a pixel.
    const samples = new Uint16Array(width * height * channels);
    const passes = header.interlace ? adam7 : [[0, 0, 1, 1]];
    let offset = 0;
    for (const [x0, y0, dx, dy] of passes) {
      const w = Math.ceil((width - x0) / dx), h = Math.ceil((height - y0) / dy);
      if (w <= 0 || h <= 0) continue;
      const rowBytes = Math.ceil((w * bitsPerPixel) / 8);
      const pass = unfilter(data, offset, w, h, bpp, rowBytes);
      offset = pass.at;
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          const to = ((y0 + y * dy) * width + x0 + x * dx) * channels;
          for (let c = 0; c < channels; c++) samples[to + c] = sampleAt(pass.rows, rowBytes, depth, y, x * channels + c);
        }
      }
    }
    const n = width * height;
    if (colourType === 3) {
      const count = image.palette.length / 4;
      image.index = new Uint8Array(n);
      for (let i = 0; i < n; i++) {
        if (samples[i] >= count) fail("a pixel uses palette entry " + samples[i] + " of " + count);
        image.index[i] = samples[i];
      }
      image.pixelsRead = true;
      return image;
    }
    const max = depth === 16 ? 65535 : 255;
    const scale = depth < 8 ? 255 / ((1 << depth) - 1) : 1;
    let key = null;  // the transparent colour of tRNS, in samples
    if (trns && colourType === 0 && trns.length >= 2) key = [(trns[0] << 8) | trns[1]];
    if (trns && colourType === 2 && trns.length >= 6)
      key = [(trns[0] << 8) | trns[1], (trns[2] << 8) | trns[3], (trns[4] << 8) | trns[5]];
    image.pixels = new Uint16Array(4 * n);
    for (let i = 0; i < n; i++) {
      const s = i * channels;
      let r, g, b, a = max;
      if (colourType === 0 || colourType === 4) {
        r = g = b = samples[s] * scale;
        if (colourType === 4) a = samples[s + 1];
      } else {
        r = samples[s];
        g = samples[s + 1];
        b = samples[s + 2];
        if (colourType === 6) a = samples[s + 3];
      }
      if (key && key.every((k, c) => k === samples[s + c])) a = 0;
      image.pixels.set([r, g, b, a], 4 * i);
    }
    image.pixelsRead = true;
    return image;
  }

  return {writeIndexed, read, crc32};
})();
