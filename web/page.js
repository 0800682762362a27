// The page: files in (drop, file input, folder), pictures drawn by tevo's
// own decoders (tevo-core.js, WebAssembly), PNGs and edited files out as
// downloads. Every byte stays in this page.
"use strict";

(() => {
  const kinds = {ASK: 1, TG2: 2};
  const typeText = ["X68K", "-PD1-", "-PD2-", "-PD3-", "TG2"];  // as tevo -I names them
  const variantName = ["NK", "PD1", "PD2", "PD3", "TG2"];
  const $ = (id) => document.getElementById(id);

  // ---- the core -------------------------------------------------------
  let core = null;
  async function startCore() {
    core = await createTevoCore();
  }
  const u8 = () => core.HEAPU8;
  const i32 = () => new Int32Array(core.HEAPU8.buffer);
  function copyIn(bytes) {
    const at = core._tevo_alloc(bytes.length);
    u8().set(bytes, at);
    return at;
  }
  function cString(at) {
    const heap = u8();
    let end = at;
    while (heap[end] !== 0) end++;
    return new TextDecoder().decode(heap.subarray(at, end));
  }
  function utf8In(text) {
    const bytes = new TextEncoder().encode(text + "\0");
    return copyIn(bytes);
  }
  // A trap in the core (it should never come) is reported as the file's
  // failure, and the core is started afresh for the next one.
  async function guarded(what, work) {
    try {
      return await work();
    } catch (e) {
      report(what + ": " + (e && e.message ? e.message : e));
      await startCore();
      return null;
    }
  }

  // A screen of its own; free() when done.
  function newScreen() {
    const screen = core._tevo_screen_new();
    return {at: screen, free: () => core._tevo_screen_free(screen)};
  }

  // Draws bytes (kind 1 ASK, 2 TG2) on screen; what the header told, and
  // the picture's pixels as colour indices, taken at once (a later picture
  // on the same screen draws over them).
  function decodeOn(screen, bytes, kind) {
    const at = copyIn(bytes);
    const result = core._tevo_decode(screen.at, at, bytes.length, kind);
    core._tevo_free(at);
    const w = i32(), r = result >> 2;
    const picture = {
      error: w[r], type: w[r + 1], drawn: w[r + 2] === 1,
      rect: {left: w[r + 3], top: w[r + 4], width: w[r + 5], height: w[r + 6]},
      clip: {left: w[r + 7], top: w[r + 8], width: w[r + 9], height: w[r + 10]},
      palette: u8().slice(result + 44, result + 92),
      message: cString(result + 92),
      kind,
    };
    const c = picture.clip;
    if (picture.drawn && c.width > 0 && c.height > 0) {
      const out = core._tevo_alloc(c.width * c.height);
      core._tevo_indices(screen.at, c.left, c.top, c.width, c.height, out);
      picture.indices = u8().slice(out, out + c.width * c.height);
      core._tevo_free(out);
    }
    return picture;
  }

  const sjis = new TextDecoder("shift_jis");
  function walkArchive(bytes) {
    const at = copyIn(bytes);
    const outAt = core._tevo_alloc(4);
    const count = core._tevo_archive_walk(at, bytes.length, outAt);
    const list = i32()[outAt >> 2];
    core._tevo_free(outAt);
    core._tevo_free(at);
    if (count < 0) return null;
    const members = [];
    for (let i = 0; i < count; i++) {
      const m = list + 48 * i, w = i32(), r = m >> 2;
      const heap = u8();
      const nameBytes = heap.slice(m + 16, m + 16 + heap.subarray(m + 16, m + 32).indexOf(0));
      const storedEnd = heap.subarray(m + 32, m + 45).indexOf(0);
      members.push({start: w[r], length: w[r + 1], kind: w[r + 2], reach: w[r + 3],
                    nameBytes, name: sjis.decode(nameBytes), stored: heap.slice(m + 32, m + 32 + storedEnd)});
    }
    return members;
  }

  // An image read by TevoPng.read, in the core; free() when done.
  function pngIn(image) {
    const blocks = [];
    const put = (array) => {
      if (!array || array.length === 0) return 0;
      const p = copyIn(new Uint8Array(array.buffer, array.byteOffset, array.byteLength));
      blocks.push(p);
      return p;
    };
    const palette = put(image.palette), index = put(image.index), pixels = put(image.pixels);
    const text = utf8In(image.texts["tevo:identity"] || "");
    blocks.push(text);
    const at = core._tevo_png_new(image.width, image.height, image.maxValue, image.indexed ? 1 : 0, palette,
                                  image.palette ? image.palette.length / 4 : 0, index, pixels, text);
    for (const p of blocks) core._tevo_free(p);
    return {at, free: () => core._tevo_png_free(at)};
  }
  function takeEncoded(result) {
    const w = i32(), r = result >> 2;
    return {status: w[r], bytes: u8().slice(w[r + 2], w[r + 2] + w[r + 1]), why: cString(w[r + 3]),
            fix: cString(w[r + 4]), note: cString(w[r + 5]), unchanged: w[r + 6] === 1, kept: w[r + 7],
            coded: w[r + 8]};
  }
  // Calls f with the strings in the core's memory, freed afterwards.
  function withStrings(texts, f) {
    const at = texts.map(utf8In);
    try {
      return f(...at);
    } finally {
      for (const p of at) core._tevo_free(p);
    }
  }

  // The text of the identity chunk tevo --png writes for a picture.
  function identityText(picture, name) {
    const palette = copyIn(picture.palette);
    const text = withStrings([name], (n) => cString(core._tevo_identity_text(
      picture.kind, picture.type, picture.clip.left, picture.clip.top, palette, n)));
    core._tevo_free(palette);
    return text;
  }
  // The name an identity names, or null (why then in .why).
  function identityName(text) {
    const r = withStrings([text], (t) => takeEncoded(core._tevo_identity_name(t)));
    return r.status === 0 ? {name: r.note} : {name: null, why: r.why};
  }

  // tevo-pack encode of an edited PNG, like original ({name, bytes, kind})
  // or, without one, like the identity the PNG carries.
  function encodeEdited(image, original, pngName) {
    const png = pngIn(image);
    const bytes = original ? copyIn(original.bytes) : 0;
    const result = withStrings([original ? original.identityName : "", pngName], (name, file) => takeEncoded(
      core._tevo_edit(png.at, bytes, original ? original.bytes.length : 0, original ? original.kind : 0, name, file)));
    if (bytes) core._tevo_free(bytes);
    png.free();
    return result;
  }

  // tevo-pack repack of an archive, edits a list of {index, image, file}.
  function repack(archive, edits) {
    const bytes = copyIn(archive.bytes);
    let r = withStrings([baseName(archive.name)], (n) => takeEncoded(core._tevo_repack_begin(bytes, archive.bytes.length, n)));
    core._tevo_free(bytes);
    if (r.status !== 0) return r;
    for (const edit of edits) {
      const png = pngIn(edit.image);
      r = withStrings([edit.file.name], (n) => takeEncoded(core._tevo_repack_png(edit.index, png.at, n)));
      png.free();
      if (r.status !== 0) return {...r, why: edit.file.name + ": " + r.why};
    }
    return takeEncoded(core._tevo_repack_finish());
  }

  // ---- what is shown --------------------------------------------------
  let scale = "fit";
  const canvases = new Set();
  function el(tag, props, ...children) {
    const e = document.createElement(tag);
    Object.assign(e, props || {});
    for (const c of children) e.append(c);
    return e;
  }
  function report(text, note) {
    $("messages").append(el("div", {className: note ? "message note" : "message", textContent: text}));
  }
  function hex(p, i) {
    return [p[3 * i], p[3 * i + 1], p[3 * i + 2]].map((c) => c.toString(16).toUpperCase()).join("");
  }
  function fitScale(canvas) {
    if (scale !== "fit") return scale;
    const room = Math.max(1, (canvas.parentElement ? canvas.parentElement.clientWidth : window.innerWidth) - 4);
    const height = Math.max(1, window.innerHeight - 80);
    return Math.max(1, Math.min(Math.floor(room / canvas.width), Math.floor(height / canvas.height)));
  }
  function applyScale(canvas) {
    const k = fitScale(canvas);
    canvas.style.width = canvas.width * k + "px";
    canvas.style.height = canvas.height * k + "px";
    canvas.dataset.scale = String(k);
  }
  function rescaleAll() {
    for (const c of canvases) applyScale(c);
  }
  function setUpScales() {
    const box = $("scales");
    const choices = [["fit", "Fit"], [1, "1×"], [2, "2×"], [3, "3×"], [4, "4×"]];
    for (const [value, label] of choices) {
      const b = el("button", {type: "button", textContent: label});
      b.dataset.scale = String(value);
      b.setAttribute("aria-pressed", String(value === scale));
      b.addEventListener("click", () => {
        scale = value;
        for (const other of box.children) other.setAttribute("aria-pressed", String(other === b));
        rescaleAll();
      });
      box.append(b);
    }
    window.addEventListener("resize", rescaleAll);
  }

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], {type}));
    const a = el("a", {href: url, download: name});
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  function pngOf(picture) {
    const c = picture.clip;
    const texts = [["tevo:identity", identityText(picture, picture.identityName)]];
    return TevoPng.writeIndexed(c.width, c.height, picture.indices, picture.palette, texts);
  }

  // One picture's card: name, type, size, place, palette, the picture.
  function pictureCard(name, picture, extra) {
    const card = el("section", {className: "card"});
    card.dataset.name = name;
    card.append(el("h3", {textContent: name}));
    if (picture.error !== 0) {
      card.dataset.state = "failed";
      card.append(el("div", {className: "why", textContent: picture.message}));
      return card;
    }
    const r = picture.rect, c = picture.clip;
    const facts = el("div", {className: "facts"});
    facts.append(el("span", {textContent: "Type: " + typeText[picture.type] + (picture.type === 0 ? " (NK)" : "")}),
                 el("span", {textContent: "Size: " + r.width + " × " + r.height}),
                 el("span", {textContent: "At: " + r.left + "," + r.top}));
    if (c.width !== r.width || c.height !== r.height) {
      facts.append(el("span", {textContent: "On the screen: " + c.width + " × " + c.height + " at " + c.left + "," + c.top}));
    }
    card.append(facts);
    const swatches = el("div", {className: "palette", title: "the 16 palette registers, red green blue 0..F"});
    for (let i = 0; i < 16; i++) {
      const p = picture.palette;
      const colour = "rgb(" + p[3 * i] * 17 + "," + p[3 * i + 1] * 17 + "," + p[3 * i + 2] * 17 + ")";
      const i_ = el("i");
      i_.style.background = colour;
      swatches.append(el("span", {className: "swatch"}, i_, i + ":" + hex(p, i)));
    }
    card.append(swatches);
    if (extra) card.append(extra);
    if (!picture.indices) {
      card.dataset.state = "empty";
      card.append(el("div", {className: "skip", textContent: "Nothing of it lies on the screen."}));
      return card;
    }
    const canvas = el("canvas", {width: c.width, height: c.height});
    const image = new ImageData(c.width, c.height);
    for (let i = 0; i < picture.indices.length; i++) {
      const v = picture.indices[i], p = picture.palette;
      image.data.set([p[3 * v] * 17, p[3 * v + 1] * 17, p[3 * v + 2] * 17, 255], 4 * i);
    }
    canvas.getContext("2d").putImageData(image, 0, 0);
    card.dataset.state = "drawn";
    const pngName = name.replace(/^.*\//, "") + ".png";
    const button = el("button", {type: "button", className: "png", textContent: "Download " + pngName});
    button.addEventListener("click", async () => download(pngName, await pngOf(picture), "image/png"));
    card.append(el("div", {className: "view"}, canvas), button);
    canvases.add(canvas);
    requestAnimationFrame(() => applyScale(canvas));
    return card;
  }

  // ---- the originals: pictures and archives ---------------------------
  // By upper-cased name, for the edited PNGs that come later.
  const pictures = new Map();
  const archives = new Map();

  function extensionOf(name) {
    const dot = name.lastIndexOf(".");
    return dot < 0 ? "" : name.slice(dot + 1).toUpperCase();
  }
  const baseName = (path) => path.replace(/^.*\//, "");
  // A file's name as tevo shows it (and its identity names it): a-z upper-cased.
  const shownName = (path) => baseName(path).replace(/[a-z]+/g, (t) => t.toUpperCase());

  function showPicture(name, bytes) {
    const kind = kinds[extensionOf(name)];
    const screen = newScreen();  // a file of its own is drawn on a cleared screen
    const picture = decodeOn(screen, bytes, kind);
    picture.identityName = shownName(name);
    screen.free();
    const group = el("section", {className: "group"});
    group.append(pictureCard(name, picture));
    $("items").append(group);
    if (picture.error === 0) pictures.set(picture.identityName, {name, bytes, kind, picture, identityName: picture.identityName});
  }

  // The members in directory order on one screen, as tevo draws them.
  function showArchive(name, bytes, title) {
    const group = el("section", {className: "group archive"});
    group.dataset.name = name;
    const members = walkArchive(bytes);
    group.append(el("h2", {textContent: title || name}));
    $("items").append(group);
    if (!title) archives.delete(shownName(name));
    if (!members) {
      group.append(el("div", {className: "why", textContent:
        name + " is not an archive: it is " + bytes.length + " bytes, shorter than an archive's 512-byte directory."}));
      return null;
    }
    const screen = newScreen();
    const held = [];
    for (const m of members) {
      const member = {...m, data: null, picture: null};
      held.push(member);
      if (m.reach === 1) {
        group.append(el("div", {className: "why", textContent:
          m.name + ": its offset lies before the archive's start; the rest of the archive is given up, as tevo does."}));
        break;
      }
      if (m.length >= 0 && m.reach === 0) member.data = bytes.slice(m.start, m.start + m.length);
      if (m.kind === 0) {
        const card = el("section", {className: "card"});
        card.dataset.name = m.name;
        card.dataset.state = "skipped";
        card.append(el("h3", {textContent: m.name}),
                    el("div", {className: "skip", textContent: "Not a picture (" + Math.max(0, m.length) + " bytes): skipped."}));
        group.append(card);
        continue;
      }
      if (!member.data) {
        const card = el("section", {className: "card"});
        card.dataset.name = m.name;
        card.dataset.state = "failed";
        const why = m.length < 0 ? "its directory entry gives it a negative length"
                                 : "it runs past the end of the archive (" + m.length + " bytes at " + m.start +
                                     " of " + bytes.length + ")";
        card.append(el("h3", {textContent: m.name}), el("div", {className: "why", textContent: "Cannot be read: " + why + "."}));
        group.append(card);
        continue;
      }
      member.picture = decodeOn(screen, member.data, m.kind);
      member.picture.identityName = m.name;
      group.append(pictureCard(m.name, member.picture));
    }
    screen.free();
    const archive = {name, bytes, members: held, group};
    archives.set(shownName(name), archive);
    return archive;
  }

  // ---- the edit loop ----------------------------------------------------
  function refusalBox(name, why, fix) {
    const box = el("div");
    box.append(el("div", {className: "why", textContent: name + ": " + why}));
    if (fix) box.append(el("div", {className: "fix", textContent: fix}));
    return box;
  }

  // The original a PNG was made from, by the name its identity gives, else
  // by its own name (NAME.EXT.png, as tevo --png names it): a picture given
  // here, or a member of an archive given here (the last such archive).
  function originalOf(stem) {
    const name = stem.toUpperCase();
    if (pictures.has(name)) return {picture: pictures.get(name)};
    let found = null;
    for (const archive of archives.values()) {
      const index = archive.members.findIndex((m) => m.picture && m.name.toUpperCase() === name);
      if (index >= 0) found = {archive, index};
    }
    return found;
  }

  const kindOfName = (name) => (extensionOf(name) === "TG2" ? 2 : 1);

  async function editPicture(file, image, original, identity) {
    const name = original ? baseName(original.name) : identity;
    const group = el("section", {className: "group edited"});
    group.dataset.name = name;
    group.append(el("h2", {textContent: name + " from " + file.name + (original ? "" : " (like its identity)")}));
    $("items").append(group);
    const result = encodeEdited(image, original, file.name);
    if (result.status !== 0) {
      group.dataset.state = "refused";
      group.append(refusalBox(file.name, result.why, result.fix));
      return;
    }
    const screen = newScreen();
    const picture = decodeOn(screen, result.bytes, kindOfName(name));
    picture.identityName = shownName(name);
    screen.free();
    const button = el("button", {type: "button", className: "file", textContent: "Download " + name});
    button.addEventListener("click", () => download(name, result.bytes, "application/octet-stream"));
    const extra = el("div", {}, button);
    if (result.unchanged) extra.append(el("div", {className: "note", textContent: "Unchanged: the original's own bytes."}));
    if (result.note) extra.append(el("div", {className: "note", textContent: result.note}));
    group.dataset.state = "encoded";
    group.dataset.unchanged = String(result.unchanged);
    group.append(pictureCard(name, picture, extra));
  }

  // Every changed member coded like the one it replaces, on the screen the
  // members before it leave; every other one kept byte for byte; nothing
  // offered when any member is refused.
  async function repackArchive(archive, edits) {
    const name = baseName(archive.name);
    const result = repack(archive, edits);
    if (result.status !== 0) {
      const group = el("section", {className: "group repacked"});
      group.dataset.name = name;
      group.dataset.state = "refused";
      group.append(el("h2", {textContent: name + " is not repacked"}), refusalBox(name, result.why, result.fix));
      $("items").append(group);
      return;
    }
    const shown = showArchive(archive.name, result.bytes, name + " repacked (" + result.kept + " members kept as they were, " +
                                                          result.coded + " coded)");
    archives.set(shownName(archive.name), archive);  // later edits start from the original again
    const group = shown.group;
    group.classList.add("repacked");
    group.dataset.state = "encoded";
    const button = el("button", {type: "button", className: "file", textContent: "Download " + name});
    button.addEventListener("click", () => download(name, result.bytes, "application/octet-stream"));
    const extra = el("div", {}, button);
    if (result.note) extra.append(el("div", {className: "note", textContent: result.note.trim()}));
    group.insertBefore(extra, group.children[1]);
  }

  async function takeEdits(pngs) {
    const perArchive = new Map();
    for (const {file, bytes} of pngs) {
      let image;
      try {
        image = await TevoPng.read(bytes);
      } catch (e) {
        report(file.name + ": cannot be read: " + e.message);
        continue;
      }
      const text = image.texts["tevo:identity"];
      const identity = text ? identityName(text) : null;
      const stem = identity && identity.name ? identity.name : file.name.replace(/\.png$/i, "");
      const original = originalOf(stem);
      if (original && original.archive) {
        if (!perArchive.has(original.archive)) perArchive.set(original.archive, []);
        perArchive.get(original.archive).push({index: original.index, image, file});
      } else if (original || (identity && identity.name)) {
        await guarded(file.name, () => editPicture(file, image, original && original.picture, identity && identity.name));
      } else if (identity) {
        report(file.name + ": " + identity.why + "; drop it together with the picture it came from.");
      } else {
        report(file.name + ": it carries no picture identity, and no picture or archive member " + stem +
               " was given here: drop it together with the picture or archive it was made from.");
      }
    }
    for (const [archive, edits] of perArchive) await guarded(archive.name, () => repackArchive(archive, edits));
  }

  // ---- files in -----------------------------------------------------------
  async function takeFiles(entries) {
    if (!core) await startCore();
    entries.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    const originals = [], pngs = [];
    for (const entry of entries) {
      const ext = extensionOf(entry.file.name);
      const bytes = new Uint8Array(await entry.file.arrayBuffer());
      if (ext === "ASK" || ext === "TG2" || ext === "FLK") originals.push({...entry, bytes, ext});
      else if (ext === "PNG") pngs.push({...entry, bytes});
      else report(entry.path + ": passed over (not an .ASK, .TG2, .FLK or .PNG file)", true);
    }
    for (const {path, bytes, ext} of originals) {
      await guarded(path, () => (ext === "FLK" ? showArchive(path, bytes) : showPicture(path, bytes)));
    }
    if (pngs.length > 0) await takeEdits(pngs);
    document.body.dataset.busy = "false";
    document.body.dataset.taken = String(Number(document.body.dataset.taken || 0) + 1);
  }

  function fromList(list) {
    return [...list].map((file) => ({file, path: file.webkitRelativePath || file.name}));
  }

  // A dropped folder is walked whole.
  function readEntry(entry, out) {
    if (entry.isFile) return new Promise((done) => entry.file((file) => {
      out.push({file, path: entry.fullPath.replace(/^\//, "")});
      done();
    }, () => done()));
    if (!entry.isDirectory) return Promise.resolve();
    const reader = entry.createReader();
    return new Promise((done) => {
      const batch = () => reader.readEntries(async (children) => {
        if (children.length === 0) return done();
        for (const child of children) await readEntry(child, out);
        batch();
      }, () => done());
      batch();
    });
  }

  async function onDrop(event) {
    event.preventDefault();
    document.body.classList.remove("dragging");
    document.body.dataset.busy = "true";
    const items = [...(event.dataTransfer.items || [])];
    const entries = [];
    const fsEntries = items.map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
    if (fsEntries.length > 0) {
      for (const e of fsEntries) await readEntry(e, entries);
    } else {
      entries.push(...fromList(event.dataTransfer.files));
    }
    await takeFiles(entries);
  }

  function setUp() {
    setUpScales();
    document.addEventListener("dragover", (e) => {
      e.preventDefault();
      document.body.classList.add("dragging");
    });
    document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
    document.addEventListener("drop", onDrop);
    for (const id of ["files", "folder"]) {
      $(id).addEventListener("change", async (e) => {
        document.body.dataset.busy = "true";
        await takeFiles(fromList(e.target.files));
        e.target.value = "";
      });
    }
    $("clear").addEventListener("click", () => {
      $("items").replaceChildren();
      $("messages").replaceChildren();
      canvases.clear();
      pictures.clear();
      archives.clear();
    });
    startCore().then(() => { document.body.dataset.ready = "true"; },
                     (e) => report("The decoder could not be started: " + e));
  }

  setUp();
})();
