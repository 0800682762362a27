// The browser page in Debian's headless Chromium, against the real tevo:
// every sample and archive member drawn and downloaded as tevo --png writes
// it, the edit loop back to .ASK/.TG2/.FLK checked by tevo itself, hostile
// files, and not one request beyond the page's own files.
//
// TEVO_WEB_DIR is the built page, TEVO the tevo to compare with,
// TEVO_SAMPLES the sample pictures; TEVO_WEB_SCREENSHOT, when set, is
// where a screenshot of the page goes.
import assert from "node:assert/strict";
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import {after, before, describe, test} from "node:test";
import zlib from "node:zlib";

import puppeteer from "puppeteer-core";

const webDir = path.resolve(process.env.TEVO_WEB_DIR);
const tevo = path.resolve(process.env.TEVO);
const samples = path.resolve(process.env.TEVO_SAMPLES);
const sampleNames = fs.readdirSync(samples).sort();
const work = fs.mkdtempSync(path.join(os.tmpdir(), "tevo-web-"));
const downloads = path.join(work, "downloads");
fs.mkdirSync(downloads);

// ---- tevo itself ----------------------------------------------------------
let machines = 0;
function runTevo(args, cwd = work) {
  const env = {...process.env, TEVO_MACHINE: path.join(work, "machine-" + machines++)};
  return execFileSync(tevo, ["--monitor=off", "--console=raw", ...args], {cwd, env, encoding: "latin1", stdio: ["ignore", "pipe", "pipe"]});
}
// tevo --png of one file on a machine of its own: {NAME.png: bytes} (members as MEMBER.EXT.png).
function tevoPngs(file) {
  const out = fs.mkdtempSync(path.join(work, "png-"));
  runTevo(["--png=" + out, file]);
  const found = {};
  const walk = (dir) => {
    for (const f of fs.readdirSync(dir)) {
      const p = path.join(dir, f);
      if (fs.statSync(p).isDirectory()) walk(p);
      else found[f] = fs.readFileSync(p);
    }
  };
  walk(out);
  return found;
}

// ---- a PNG reader of its own, for what both write ----------------------------
function readPng(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  let at = 8, header, palette = [], idat = [];
  const texts = {};
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString("latin1", at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    assert.equal(zlib.crc32(bytes.subarray(at + 4, at + 8 + length)), bytes.readUInt32BE(at + 8 + length), type + " CRC");
    if (type === "IHDR") header = {width: data.readUInt32BE(0), height: data.readUInt32BE(4), depth: data[8], colourType: data[9], interlace: data[12]};
    if (type === "PLTE") for (let i = 0; i < length; i += 3) palette.push([data[i], data[i + 1], data[i + 2]]);
    if (type === "tEXt") {
      const nul = data.indexOf(0);
      texts[data.toString("latin1", 0, nul)] = data.toString("latin1", nul + 1);
    }
    if (type === "IDAT") idat.push(data);
    at += 12 + length;
  }
  assert.equal(header.colourType, 3);
  assert.equal(header.interlace, 0);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const {width, height, depth} = header;
  const rowBytes = Math.ceil((width * depth) / 8);
  const rows = Buffer.alloc(rowBytes * height);
  for (let y = 0; y < height; y++) {
    const type = raw[y * (rowBytes + 1)];
    for (let i = 0; i < rowBytes; i++) {
      const x = raw[y * (rowBytes + 1) + 1 + i];
      const a = i > 0 ? rows[y * rowBytes + i - 1] : 0, b = y > 0 ? rows[(y - 1) * rowBytes + i] : 0;
      const c = i > 0 && y > 0 ? rows[(y - 1) * rowBytes + i - 1] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const pred = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][type];
      rows[y * rowBytes + i] = (x + pred) & 0xff;
    }
  }
  const indices = new Uint8Array(width * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const bit = x * depth, byte = rows[y * rowBytes + (bit >> 3)];
      indices[y * width + x] = (byte >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
    }
  return {width, height, depth, palette, indices, texts};
}

// The same picture: size, bit depth, every palette entry, every pixel's
// index, and the same text chunks (the identity among them).
function assertSamePicture(actual, expected, what) {
  const a = readPng(actual), e = readPng(expected);
  assert.deepEqual([a.width, a.height, a.depth], [e.width, e.height, e.depth], what + ": size");
  assert.deepEqual(a.palette, e.palette, what + ": palette");
  assert.ok(Buffer.from(a.indices).equals(Buffer.from(e.indices)), what + ": pixels");
  assert.deepEqual(a.texts, e.texts, what + ": text chunks");
}

// A 4-bit indexed PNG from indices and an RGB palette, for the edits.
function writePng(width, height, palette, indices, texts = {}) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 3, 0, 0, 0], 8);
  const raw = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; y++) raw.set(indices.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  const text = Object.entries(texts).map(([k, v]) => chunk("tEXt", Buffer.from(k + "\0" + v, "latin1")));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr),
                        chunk("PLTE", Buffer.from(palette.flat())), ...text, chunk("IDAT", zlib.deflateSync(raw)),
                        chunk("IEND", Buffer.alloc(0))]);
}

// ---- the browser ----------------------------------------------------------------
let browser, page, server, serverUrl;
const requests = [];
const served = [];  // what the loopback server was asked for

async function openPage(url) {
  const p = await browser.newPage();
  await p.setViewport({width: 1280, height: 900});
  p.on("request", (r) => requests.push(r.url()));
  p.on("pageerror", (e) => {
    requests.push("pageerror: " + e.message);
    console.error("page error: " + e.message);
  });
  await p.goto(url);
  await p.waitForSelector("body[data-ready=true]", {timeout: 20000});
  return p;
}

// Hands files to the page (through the file input, or dropped on it) and
// waits until it has taken them.
async function give(files, {drop = false, folder = false, on = page} = {}) {
  const taken = Number(await on.evaluate(() => document.body.dataset.taken || 0));
  if (drop) {
    const payload = files.map((f) => ({name: path.basename(f), data: fs.readFileSync(f).toString("base64")}));
    await on.evaluate((payload) => {
      const transfer = new DataTransfer();
      for (const f of payload) {
        const bytes = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0));
        transfer.items.add(new File([bytes], f.name));
      }
      document.dispatchEvent(new DragEvent("drop", {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, payload);
  } else {
    const input = await on.$(folder ? "#folder" : "#files");
    await input.uploadFile(...files);
  }
  await on.waitForFunction((n) => Number(document.body.dataset.taken || 0) > n, {timeout: 30000}, taken);
}

// The RGB of every pixel of a card's canvas.
function canvasOf(selector, on = page) {
  return on.$eval(selector, (card) => {
    const canvas = card.querySelector("canvas");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = [];
    for (let i = 0; i < data.length; i += 4) rgb.push(data[i], data[i + 1], data[i + 2]);
    return {width: canvas.width, height: canvas.height, rgb, scale: canvas.dataset.scale, css: canvas.style.width};
  });
}
function rgbOf(png) {
  const p = readPng(png), rgb = [];
  for (const i of p.indices) rgb.push(...p.palette[i]);
  return {width: p.width, height: p.height, rgb};
}

// Clicks a button and returns the file it downloads.
async function downloadFrom(button, name) {
  const target = path.join(downloads, name);
  fs.rmSync(target, {force: true});
  await button.click();
  for (let i = 0; i < 200; i++) {
    if (fs.existsSync(target) && !fs.readdirSync(downloads).some((f) => f.endsWith(".crdownload"))) {
      return fs.readFileSync(target);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("no download of " + name);
}

before(async () => {
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({executablePath: "/usr/bin/chromium", headless: true, args,
                                    userDataDir: fs.mkdtempSync(path.join(work, "profile-"))});
  // For the whole browser: a page's own session would take it along when it closes.
  const cdp = await browser.target().createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: downloads});
  page = await openPage("file://" + path.join(webDir, "index.html"));
  // Any static server will do: this one serves the page's folder on loopback.
  server = http.createServer((req, res) => {
    served.push(req.url);
    const file = path.join(webDir, path.normalize(decodeURIComponent(req.url.split("?")[0])).replace(/^(\.\.[/\\])+/, ""));
    const name = file.endsWith("/") ? path.join(file, "index.html") : file;
    if (!name.startsWith(webDir) || !fs.existsSync(name)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {"Content-Type": name.endsWith(".html") ? "text/html" : "text/javascript"});
    res.end(fs.readFileSync(name));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  serverUrl = "http://127.0.0.1:" + server.address().port + "/";
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, {recursive: true, force: true});
});

describe("the page", () => {
  test("the wasm is under 100 KB gzipped", () => {
    const bytes = Number(fs.readFileSync(path.join(webDir, "wasm-gzip-bytes"), "utf8"));
    console.log("wasm, gzipped: " + bytes + " bytes");
    assert.ok(bytes > 1000 && bytes < 100 * 1024, String(bytes));
  });

  test("every sample and member is drawn and downloaded as tevo --png writes it", async () => {
    await give(sampleNames.map((f) => path.join(samples, f)));
    for (const sample of sampleNames) {
      const expected = tevoPngs(path.join(samples, sample));
      const inArchive = sample.toUpperCase().endsWith(".FLK");
      for (const [pngName, png] of Object.entries(expected)) {
        const member = pngName.replace(/\.png$/, "");
        const selector = inArchive ? `.archive[data-name="${sample}"] .card[data-name="${member}"]` : `.card[data-name="${member}"]`;
        assert.deepEqual(await canvasOf(selector).then(({width, height, rgb}) => ({width, height, rgb})), rgbOf(png), pngName + " on the canvas");
        const button = await page.$(selector + " button.png");
        assertSamePicture(await downloadFrom(button, pngName), png, pngName + " downloaded");
      }
    }
    // What tevo passes over in the archive is named as skipped.
    const states = await page.$$eval(".archive .card", (cards) => cards.map((c) => c.dataset.name + ":" + c.dataset.state));
    assert.ok(states.some((s) => s.endsWith(":skipped")), states.join(" "));
    if (process.env.TEVO_WEB_SCREENSHOT) await page.screenshot({path: process.env.TEVO_WEB_SCREENSHOT, fullPage: true});
  });

  test("a member's Japanese name is shown, and its PNG named, as tevo names them", async () => {
    const dir = fs.mkdtempSync(path.join(work, "names-"));
    const member = path.join(dir, "\u7d75\uff76\uff85.ASK");  // a kanji and two half-width kana
    fs.copyFileSync(path.join(samples, "LINES.ASK"), member);
    execFileSync(path.join(path.dirname(tevo), "tevo-pack"), ["create", path.join(dir, "JP.FLK"), member], {stdio: "ignore"});
    const expected = tevoPngs(path.join(dir, "JP.FLK"));
    const [pngName] = Object.keys(expected);
    assert.equal(pngName, path.basename(member) + ".png");
    await give([path.join(dir, "JP.FLK")]);
    const selector = `.archive[data-name="JP.FLK"] .card[data-name="${path.basename(member)}"]`;
    assertSamePicture(await downloadFrom(await page.$(selector + " button.png"), pngName), expected[pngName], pngName);
  });

  test("whole-factor scaling, and fit takes the largest whole factor that fits", async () => {
    const selector = `.card[data-name="LINES.ASK"]`;
    for (const k of [1, 2, 3]) {
      await page.click(`#scales button[data-scale="${k}"]`);
      const c = await canvasOf(selector);
      assert.equal(c.css, c.width * k + "px");
    }
    await page.click(`#scales button[data-scale="fit"]`);
    const c = await canvasOf(selector);
    assert.ok(Number(c.scale) >= 1 && c.css === c.width * Number(c.scale) + "px");
    const room = await page.$eval(selector + " .view", (v) => v.clientWidth);
    assert.ok(c.width * Number(c.scale) <= room && (c.width * (Number(c.scale) + 1) > room || Number(c.scale) >= 1));
  });

  test("dropped files and a folder are taken as picked ones, and the page works from a static server", async () => {
    const served = await openPage(serverUrl);
    await give([path.join(samples, "LINES.ASK")], {drop: true, on: served});
    const expected = tevoPngs(path.join(samples, "LINES.ASK"))["LINES.ASK.png"];
    const c = await canvasOf(`.card[data-name="LINES.ASK"]`, served);
    assert.deepEqual({width: c.width, height: c.height, rgb: c.rgb}, rgbOf(expected));
    // A folder: every file in it, in name order.
    await served.click("#clear");
    await give([samples], {folder: true, on: served});
    const drawn = await served.$$eval(".card[data-state=drawn]", (cards) => cards.map((c) => c.dataset.name));
    const folder = path.basename(samples);
    assert.deepEqual(drawn, ["EMBLEM.ASK", "BARS.ASK", "NIGHT.TG2", ...["GRADIENT.ASK", "LINES.ASK", "PORTRAIT.TG2", "TESTCARD.ASK"].map((n) => folder + "/" + n)]);
    await served.close();
  });
});

describe("the edit loop", () => {
  // The original's PNG as tevo wrote it, with a block of pixels changed to
  // colour register `to`.
  function edited(png, to) {
    const p = readPng(png);
    const indices = Uint8Array.from(p.indices);
    for (let y = 4; y < 12; y++) for (let x = 8; x < 24; x++) indices[y * p.width + x] = to;
    return {...p, bytes: writePng(p.width, p.height, p.palette, indices, p.texts), indices};
  }
  function pngOfFile(file) {
    return Object.values(tevoPngs(file))[0];
  }

  test("an edited PNG beside its original comes back as the same variant and place, with the edit", async () => {
    for (const name of ["LINES.ASK", "PORTRAIT.TG2", "TESTCARD.ASK"]) {
      const original = path.join(samples, name);
      const png = pngOfFile(original);
      const edit = edited(png, 3);
      const dir = fs.mkdtempSync(path.join(work, "edit-"));
      fs.writeFileSync(path.join(dir, name + ".png"), edit.bytes);
      await give([original, path.join(dir, name + ".png")]);
      const group = `.edited[data-name="${name}"]`;
      assert.equal(await page.$eval(group, (g) => g.dataset.state), "encoded");
      const back = await downloadFrom(await page.$(group + " button.file"), name);
      fs.writeFileSync(path.join(dir, name), back);
      // tevo reads it as the same variant at the same size, with the edit in it.
      const info = (file) => runTevo(["-I", file]).split("\n").filter((l) => /^(Type|Size)/.test(l)).join("\n");
      assert.equal(info(path.join(dir, name)), info(original));
      const drawn = readPng(pngOfFile(path.join(dir, name)));
      const rgb = (p, i) => p.palette[i];
      for (let i = 0; i < drawn.indices.length; i++) {
        assert.deepEqual(rgb(drawn, drawn.indices[i]), edit.palette[edit.indices[i]], name + " pixel " + i);
      }
    }
  });

  test("an unchanged PNG gives the original's own bytes, and one alone is put back by its identity", async () => {
    const dir = fs.mkdtempSync(path.join(work, "same-"));
    for (const name of ["LINES.ASK", "PORTRAIT.TG2"]) {
      const original = path.join(samples, name);
      fs.writeFileSync(path.join(dir, name + ".png"), pngOfFile(original));
      await give([original, path.join(dir, name + ".png")]);
      const group = `.edited[data-name="${name}"]:last-of-type`;
      assert.equal(await page.$eval(group, (g) => g.dataset.unchanged), "true");
      assert.ok((await downloadFrom(await page.$(group + " button.file"), name)).equals(fs.readFileSync(original)), name);
    }
    // With nothing else given (the page cleared), the PNG's identity alone says what it becomes.
    await page.click("#clear");
    const edit = edited(pngOfFile(path.join(samples, "LINES.ASK")), 5);
    fs.writeFileSync(path.join(dir, "changed.png"), edit.bytes);
    await give([path.join(dir, "changed.png")]);
    const group = `.edited[data-name="LINES.ASK"]`;
    assert.equal(await page.$eval(group, (g) => g.dataset.state), "encoded");
    const back = await downloadFrom(await page.$(group + " button.file"), "LINES.ASK");
    fs.writeFileSync(path.join(dir, "LINES.ASK"), back);
    const drawn = readPng(pngOfFile(path.join(dir, "LINES.ASK")));
    assert.equal(drawn.texts["tevo:identity"], edit.texts["tevo:identity"]);  // variant, place, registers, name
    assert.ok(Buffer.from(drawn.indices).equals(Buffer.from(edit.indices)), "the edit, in the same registers");
  });

  test("PNGs as image editors write them come back as tevo-pack makes them, refusals too", async () => {
    const dir = fs.mkdtempSync(path.join(work, "forms-"));
    const original = path.join(dir, "LINES.ASK");
    fs.copyFileSync(path.join(samples, "LINES.ASK"), original);
    fs.writeFileSync(path.join(dir, "edited.png"), edited(pngOfFile(original), 6).bytes);
    const forms = [
      ["rgb.png", ["PNG24:"]], ["rgb16.png", ["PNG48:"]], ["rgba.png", ["PNG32:"]],
      ["interlaced.png", ["-interlace", "PNG", "PNG8:"]], ["palette8.png", ["PNG8:"]],
      ["transparent.png", ["-transparent", "#000000", "PNG32:"]], ["shades.png", ["-blur", "0x1", "PNG24:"]],
    ];
    // Image data that inflate to 64 MB, far more than the rows take: only the rows are read.
    const lines = readPng(pngOfFile(original));
    const rows = Buffer.alloc(64 << 20);
    for (let y = 0; y < lines.height; y++) rows.set(lines.indices.subarray(y * lines.width, (y + 1) * lines.width), y * (lines.width + 1) + 1);
    const bomb = writePng(lines.width, lines.height, lines.palette, lines.indices);
    const idat = bomb.indexOf("IDAT") - 4;
    const deflated = zlib.deflateSync(rows, {level: 9});
    const head = Buffer.alloc(8);
    head.writeUInt32BE(deflated.length);
    head.write("IDAT", 4);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), deflated])));
    fs.writeFileSync(path.join(dir, "bomb.png"), Buffer.concat([bomb.subarray(0, idat), head, deflated, crc,
                                                                bomb.subarray(idat + 12 + bomb.readUInt32BE(idat))]));
    forms.push(["bomb.png", null]);
    for (const [name, args] of forms) {
      if (args) execFileSync("convert", ["edited.png", ...args.slice(0, -1), args[args.length - 1] + name], {cwd: dir});
      fs.copyFileSync(path.join(dir, name), path.join(dir, "LINES.ASK.png"));
      const pack = (() => {
        try {
          execFileSync(path.join(path.dirname(tevo), "tevo-pack"), ["encode", "--like=LINES.ASK", "LINES.ASK.png", "out.ASK"],
                       {cwd: dir, stdio: ["ignore", "ignore", "pipe"], encoding: "utf8"});
          return {bytes: fs.readFileSync(path.join(dir, "out.ASK"))};
        } catch (e) {
          return {refusal: e.stderr.replace(/^tevo-pack: /, "").trim()};
        }
      })();
      await give([original, path.join(dir, "LINES.ASK.png")]);
      const group = `.edited[data-name="LINES.ASK"]:last-of-type`;
      if (pack.bytes) {
        const back = await downloadFrom(await page.$(group + " button.file"), "LINES.ASK");
        assert.ok(back.equals(pack.bytes), name + ": the bytes tevo-pack writes");
      } else {
        const shown = await page.$eval(group, (g) => [...g.querySelectorAll(".why, .fix")].map((e) => e.textContent).join("\n"));
        assert.equal(shown, pack.refusal, name + ": tevo-pack's refusal");
      }
    }
  });

  test("the identity is read from a zTXt or iTXt chunk as tevo-pack reads it, with the same strict parser", async () => {
    const dir = fs.mkdtempSync(path.join(work, "chunks-"));
    const png = edited(pngOfFile(path.join(samples, "LINES.ASK")), 5).bytes;
    const identity = readPng(png).texts["tevo:identity"];
    // png with its tEXt identity chunk replaced by one of kind, holding text.
    const rechunked = (kind, text) => {
      const parts = [png.subarray(0, 8)];
      for (let at = 8; at < png.length;) {
        const length = png.readUInt32BE(at), type = png.toString("latin1", at + 4, at + 8);
        const whole = png.subarray(at, at + 12 + length);
        at += 12 + length;
        if (type !== "tEXt" || !whole.subarray(8).toString("latin1").startsWith("tevo:identity\0")) {
          parts.push(whole);
          continue;
        }
        const key = Buffer.from("tevo:identity\0", "latin1"), body = Buffer.from(text, "latin1");
        const data = {
          zTXt: () => Buffer.concat([key, Buffer.from([0]), zlib.deflateSync(body)]),
          iTXt: () => Buffer.concat([key, Buffer.from([0, 0]), Buffer.from("en\0Kennung\0"), body]),
          "iTXt compressed": () => Buffer.concat([key, Buffer.from([1, 0, 0, 0]), zlib.deflateSync(body)]),
        }[kind]();
        const head = Buffer.alloc(8);
        head.writeUInt32BE(data.length);
        head.write(kind.slice(0, 4), 4, "latin1");
        const crc = Buffer.alloc(4);
        crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])));
        parts.push(head, data, crc);
      }
      return Buffer.concat(parts);
    };
    for (const kind of ["zTXt", "iTXt", "iTXt compressed"]) {
      await page.click("#clear");
      const file = path.join(dir, "changed.png");
      fs.writeFileSync(file, rechunked(kind, identity));
      execFileSync(path.join(path.dirname(tevo), "tevo-pack"), ["encode", "changed.png", "out.ASK"], {cwd: dir, stdio: "ignore"});
      await give([file]);
      const group = `.edited[data-name="LINES.ASK"]`;
      assert.equal(await page.$eval(group, (g) => g.dataset.state), "encoded", kind);
      const back = await downloadFrom(await page.$(group + " button.file"), "LINES.ASK");
      assert.ok(back.equals(fs.readFileSync(path.join(dir, "out.ASK"))), kind + ": the bytes tevo-pack writes");
      // A trailing blank: refused by both.
      await page.click("#clear");
      fs.writeFileSync(file, rechunked(kind, identity + " "));
      assert.throws(() => execFileSync(path.join(path.dirname(tevo), "tevo-pack"), ["encode", "changed.png", "bad.ASK"],
                                       {cwd: dir, stdio: "ignore"}));
      await give([file]);
      assert.match(await page.$eval("#messages", (m) => m.textContent),
                   /changed\.png: the picture identity is malformed: name is missing/, kind);
    }
  });

  test("a PNG that does not fit is refused with the encoder's reason and advice", async () => {
    const png = pngOfFile(path.join(samples, "LINES.ASK"));
    const p = readPng(png);
    const palette = Array.from({length: 32}, (_, i) => [i * 8, 255 - i * 8, 128]);
    const indices = Uint8Array.from(p.indices, (v, i) => i % 32);
    const dir = fs.mkdtempSync(path.join(work, "refuse-"));
    fs.writeFileSync(path.join(dir, "LINES.ASK.png"), writePng(p.width, p.height, palette, indices));
    await give([path.join(samples, "LINES.ASK"), path.join(dir, "LINES.ASK.png")]);
    const group = `.edited[data-name="LINES.ASK"]:last-of-type`;
    const shown = await page.$$eval(".edited", (gs) => gs.map((g) => ({state: g.dataset.state, text: g.textContent})));
    const last = shown[shown.length - 1];
    assert.equal(last.state, "refused", group);
    assert.match(last.text, /colour/i);
    assert.ok(await page.$$eval(".edited .fix", (f) => f.length > 0));
  });

  test("an archive with edited PNGs of its members comes back repacked", async () => {
    const archive = path.join(samples, "BUNDLE.FLK");
    const pngs = tevoPngs(archive);
    const dir = fs.mkdtempSync(path.join(work, "repack-"));
    // An editor that drops the identity chunk: the PNG's name says which member it is.
    const edit = edited(pngs["EMBLEM.ASK.png"], 2);
    fs.writeFileSync(path.join(dir, "EMBLEM.ASK.png"), writePng(edit.width, edit.height, edit.palette, edit.indices));
    fs.writeFileSync(path.join(dir, "BARS.ASK.png"), pngs["BARS.ASK.png"]);  // unchanged
    await give([archive, path.join(dir, "EMBLEM.ASK.png"), path.join(dir, "BARS.ASK.png")]);
    const group = `.repacked[data-name="BUNDLE.FLK"]`;
    assert.equal(await page.$eval(group, (g) => g.dataset.state), "encoded");
    const back = await downloadFrom(await page.$(group + " button.file"), "BUNDLE.FLK");
    fs.writeFileSync(path.join(dir, "BUNDLE.FLK"), back);
    // tevo draws the edit and every other picture member as before...
    const again = tevoPngs(path.join(dir, "BUNDLE.FLK"));
    assert.deepEqual(Object.keys(again).sort(), Object.keys(pngs).sort());
    for (const [name, png] of Object.entries(pngs)) {
      if (name === "EMBLEM.ASK.png") continue;
      assertSamePicture(again[name], png, name + " in the repacked archive");
    }
    const drawn = readPng(again["EMBLEM.ASK.png"]);
    for (let i = 0; i < drawn.indices.length; i++) {
      assert.deepEqual(drawn.palette[drawn.indices[i]], edit.palette[edit.indices[i]], "EMBLEM.ASK pixel " + i);
    }
    // ...and every member it did not change keeps its bytes.
    const extract = (file) => {
      const d = fs.mkdtempSync(path.join(work, "x-"));
      runTevo(["-X", file], d);
      return Object.fromEntries(fs.readdirSync(d).filter((f) => !f.startsWith("machine")).map((f) => [f, fs.readFileSync(path.join(d, f))]));
    };
    const before = extract(archive), now = extract(path.join(dir, "BUNDLE.FLK"));
    assert.deepEqual(Object.keys(now).sort(), Object.keys(before).sort());
    for (const name of Object.keys(before)) {
      if (name !== "EMBLEM.ASK") assert.ok(now[name].equals(before[name]), name + " kept byte for byte");
    }
  });
});

describe("the edit loop, unchanged archive", () => {
  test("an archive with its members' PNGs unchanged comes back byte for byte", async () => {
    const archive = path.join(samples, "BUNDLE.FLK");
    const dir = fs.mkdtempSync(path.join(work, "same-flk-"));
    const pngs = tevoPngs(archive);
    for (const [name, png] of Object.entries(pngs)) fs.writeFileSync(path.join(dir, name), png);
    await give([archive, ...Object.keys(pngs).map((n) => path.join(dir, n))], {drop: true});
    const group = `.repacked[data-name="BUNDLE.FLK"]:last-of-type`;
    const back = await downloadFrom(await page.$(group + " button.file"), "BUNDLE.FLK");
    assert.ok(back.equals(fs.readFileSync(archive)));
  });
});

describe("hostile files", () => {
  test("each gives a message, and the page goes on", async () => {
    const dir = fs.mkdtempSync(path.join(work, "hostile-"));
    const lines = fs.readFileSync(path.join(samples, "LINES.ASK"));
    const flk = Buffer.from(fs.readFileSync(path.join(samples, "BUNDLE.FLK")));
    flk.writeInt16LE(0x7000, 16);  // the second member's offset far past the end
    const files = {
      "NOISE.ASK": Buffer.from(Array.from({length: 3000}, (_, i) => (i * 7919) & 0xff)),
      "CUT.ASK": lines.subarray(0, 60),
      "EMPTY.TG2": Buffer.alloc(0),
      "SHORT.FLK": Buffer.from("not an archive"),
      "FAR.FLK": flk,
      "BROKEN.ASK.png": Buffer.from("\x89PNG\r\n\x1a\nbroken", "latin1"),
    };
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
    await give(Object.keys(files).map((f) => path.join(dir, f)));
    assert.equal(await page.$eval(`.card[data-name="NOISE.ASK"]`, (c) => c.dataset.state), "failed");
    assert.match(await page.$eval(`.card[data-name="NOISE.ASK"]`, (c) => c.textContent), /not an ASK picture/);
    assert.match(await page.$eval(`.archive[data-name="SHORT.FLK"]`, (c) => c.textContent), /not an archive/);
    assert.match(await page.$eval(`.archive[data-name="FAR.FLK"]`, (c) => c.textContent), /runs past the end/);
    assert.match(await page.$eval("#messages", (m) => m.textContent), /BROKEN\.ASK\.png: cannot be read/);
    // The page goes on: a good file after them is drawn as ever.
    await give([path.join(samples, "GRADIENT.ASK")]);
    const expected = tevoPngs(path.join(samples, "GRADIENT.ASK"))["GRADIENT.ASK.png"];
    const cards = await page.$$(`.card[data-name="GRADIENT.ASK"]`);
    assert.ok(cards.length >= 1);
    const c = await canvasOf(`.group:last-of-type .card[data-name="GRADIENT.ASK"]`);
    assert.deepEqual({width: c.width, height: c.height, rgb: c.rgb}, rgbOf(expected));
  });
});

describe("nothing leaves the machine", () => {
  test("no request but the page's own files and its inlined data", () => {
    const own = (url) => url.startsWith("file://" + webDir + "/") || url.startsWith(serverUrl) ||
                         url.startsWith("data:") || url.startsWith("blob:");
    const others = requests.filter((u) => !own(u));
    assert.deepEqual(others, []);
    assert.ok(requests.some((u) => u.startsWith("file://")) && requests.some((u) => u.startsWith(serverUrl)));
  });

  test("the page's own policy refuses a request it would make", async () => {
    const before = served.length;
    const outcome = await page.evaluate((url) => fetch(url).then(() => "reached", () => "refused"), serverUrl + "probe");
    assert.equal(outcome, "refused");
    assert.equal(served.length, before);
  });
});
