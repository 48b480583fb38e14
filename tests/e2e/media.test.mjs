// The preview viewer in the real program: a folder of this computer with three pictures and two
// text files; a real click on the second picture and a real Space open the viewer at 2 of 3, each
// picture is loaded through the program's "zavmedia" scheme, the arrow keys step through them
// (wrapping from the last to the first) and Escape closes it; resting the real pointer on a
// picture's row shows the hover preview, on a text file's row nothing. The media server answers the same
// file only with its per-run key. Screenshots of the viewer.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { deflateSync } from "node:zlib";

import { act, ready, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";
import { connectSshdSite } from "./lib/sshd_site.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const KEYS = { Enter: "\uE007", Space: " ", ArrowRight: "\uE014", ArrowLeft: "\uE012", Escape: "\uE00C" };

// A real click through WebDriver on the first element of the selector.
async function realClick(page, selector) {
  const found = await page.call("POST", "/element", { using: "css selector", value: selector });
  await page.call("POST", `/element/${found[ELEMENT]}/click`, {});
}
// A real key press through WebDriver's actions, to whatever has the focus.
async function press(page, name) {
  const value = KEYS[name];
  await page.call("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value }, { type: "keyUp", value }] }],
  });
  await page.call("DELETE", "/actions");
}

// Moves the real pointer onto the middle of the first element of the selector.
async function pointAt(page, selector) {
  const found = await page.call("POST", "/element", { using: "css selector", value: selector });
  await page.call("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", duration: 0, origin: { [ELEMENT]: found[ELEMENT] }, x: 0, y: 0 }],
      },
    ],
  });
}

// A PNG of one colour, w × h pixels.
function png(w, h, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: w }, () => [r, g, b]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: h }, () => row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", pixels),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const viewerState = `
  const v = document.querySelector('[role="dialog"][aria-label^="Preview of "]');
  if (!v) return null;
  const img = v.querySelector("img");
  return { label: v.getAttribute("aria-label"), position: v.querySelector('[data-field="viewer-position"]').textContent,
           loaded: Boolean(img && img.complete && img.naturalWidth > 0), width: img ? img.naturalWidth : 0,
           src: img ? img.getAttribute("src") : "" };`;

async function viewerAt(page, name, position, width) {
  await waitUntil(page, `const s = (() => {${viewerState}})(); return s !== null && s.label === arguments[0] && s.position.endsWith(arguments[1]) && s.loaded && s.width === arguments[2];`, [`Preview of ${name}`, position, width]);
}

test("preview viewer: step through three pictures of a local folder", async (t) => {
  const run = await startProgram(t);
  const pics = join(run.home, "pics");
  mkdirSync(pics);
  writeFileSync(join(pics, "a.png"), png(30, 20, [200, 40, 40]));
  writeFileSync(join(pics, "b.png"), png(40, 20, [40, 200, 40]));
  writeFileSync(join(pics, "c.png"), png(50, 20, [40, 40, 200]));
  writeFileSync(join(pics, "notes.txt"), "not a picture\n");
  writeFileSync(join(pics, "readme.txt"), "nor this\n");
  await run.restart();
  await ready(run.page);

  const row = (name) => `[data-side="local"] [role="row"][data-name="${name}"]`;
  await waitUntil(run.page, `return document.querySelector(arguments[0]) !== null;`, [row("pics")]);
  await realClick(run.page, row("pics"));
  const focusRows = () => act(run.page, `document.querySelector('[data-side="local"] [data-rows]').focus(); return true;`);
  await focusRows();
  await press(run.page, "Enter");
  await waitUntil(run.page, `return document.querySelector(arguments[0]) !== null;`, [row("b.png")]);

  await realClick(run.page, row("b.png"));
  await waitUntil(run.page, `return document.querySelector(arguments[0]).classList.contains("cursor");`, [row("b.png")]);
  await focusRows();
  await press(run.page, "Space");
  await viewerAt(run.page, "b.png", "2 of 3", 40);
  const shown = await act(run.page, `return (() => {${viewerState}})();`);
  assert.match(shown.src, /^zavmedia:\/\/\/%7C/);
  await run.saveScreenshot("media-1-viewer-b");

  await press(run.page, "ArrowRight");
  await viewerAt(run.page, "c.png", "3 of 3", 50);
  await press(run.page, "ArrowRight");
  await viewerAt(run.page, "a.png", "1 of 3", 30);
  await run.saveScreenshot("media-2-viewer-wrapped");
  await press(run.page, "ArrowLeft");
  await viewerAt(run.page, "c.png", "3 of 3", 50);

  await press(run.page, "Escape");
  await waitUntil(run.page, `return document.querySelector('[role="dialog"][aria-label^="Preview of "]') === null;`);

  // Resting the pointer on a picture's row shows the hover preview; on a text file's row nothing.
  await pointAt(run.page, row("notes.txt"));
  await new Promise((r) => setTimeout(r, 700));
  assert.equal(await act(run.page, `return document.querySelector(".hover-preview") === null;`), true);
  await pointAt(run.page, row("b.png"));
  await waitUntil(run.page, `const img = document.querySelector(".hover-preview img"); return Boolean(img && img.complete && img.naturalWidth === 40);`);
  await run.saveScreenshot("media-3-hover");
  await pointAt(run.page, row("readme.txt"));
  await waitUntil(run.page, `return document.querySelector(".hover-preview") === null;`);

  // The media server: the same file with the run's key, nothing without it.
  const base = (await run.invoke("media_server")).value;
  assert.match(base, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}$/);
  const key = encodeURIComponent(`|${join(pics, "a.png")}`);
  const good = await fetch(`${base}/${key}`, { headers: { range: "bytes=0-7" } });
  assert.equal(good.status, 206);
  assert.deepEqual([...new Uint8Array(await good.arrayBuffer())], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const origin = base.slice(0, base.lastIndexOf("/"));
  assert.equal((await fetch(`${origin}/${key}`)).status, 404);
});

// A WebM video of `seconds` seconds (VP8, 160 × 120, a key frame every half second), made with
// GStreamer's own tools (the web view plays it with the same GStreamer).
function webm(path, seconds) {
  execFileSync("gst-launch-1.0", [
    "-q", "videotestsrc", `num-buffers=${seconds * 20}`, "!", "video/x-raw,width=160,height=120,framerate=20/1",
    "!", "vp8enc", "keyframe-max-dist=10", "!", "webmmux", "!", "filesink", `location=${path}`,
  ]);
}

test("preview viewer: pictures and a video of a site over SFTP, stepped through and sought", async (t) => {
  const sshd = await startSshd(t);
  const server = mkdtempSync(join(tmpdir(), "zav-e2e-media-"));
  t.after(() => rmSync(server, { recursive: true, force: true }));
  writeFileSync(join(server, "a.png"), png(30, 20, [200, 40, 40]));
  writeFileSync(join(server, "b.png"), png(40, 20, [40, 200, 40]));
  writeFileSync(join(server, "c.png"), png(50, 20, [40, 40, 200]));
  webm(join(server, "d.webm"), 5);

  const run = await startProgram(t);
  await ready(run.page);
  await connectSshdSite(run.page, sshd, "Media site", server);
  const row = (name) => `[data-side="remote"] [role="row"][data-name="${name}"]`;
  await waitUntil(run.page, `return document.querySelector(arguments[0]) !== null;`, [row("d.webm")]);

  // Space on a picture's row opens the viewer over the site's four media files; each picture is
  // read through the session (its address carries the session id) and the arrows step on.
  await realClick(run.page, row("a.png"));
  await act(run.page, `document.querySelector('[data-side="remote"] [data-rows]').focus(); return true;`);
  await press(run.page, "Space");
  await viewerAt(run.page, "a.png", "1 of 4", 30);
  const shown = await act(run.page, `return (() => {${viewerState}})();`);
  assert.match(shown.src, /^zavmedia:\/\/\/[0-9a-f-]{36}%7C/);
  await press(run.page, "ArrowRight");
  await viewerAt(run.page, "b.png", "2 of 4", 40);
  await press(run.page, "ArrowRight");
  await viewerAt(run.page, "c.png", "3 of 4", 50);
  await run.saveScreenshot("media-4-remote-picture");

  // The video plays from the site; a seek (set by script: the player's own controls are out of
  // WebDriver's reach) lands at the asked time with a frame to show.
  await press(run.page, "ArrowRight");
  await waitUntil(run.page, `const v = document.querySelector('[role="dialog"] video'); return Boolean(v && v.readyState >= 2 && Math.round(v.duration) === 5);`);
  const sought = await run.page.executeAsync(`
    const done = arguments[arguments.length - 1];
    const v = document.querySelector('[role="dialog"] video');
    v.pause();
    v.addEventListener("seeked", () => done({ time: v.currentTime, ready: v.readyState, src: v.currentSrc }), { once: true });
    v.currentTime = 3.5;`);
  assert.ok(Math.abs(sought.time - 3.5) < 0.01, JSON.stringify(sought));
  assert.ok(sought.ready >= 2, JSON.stringify(sought));
  // Through the scheme, or (where the player does not read it) the media server with its key.
  assert.match(sought.src, /^(zavmedia:\/\/\/|http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/)[0-9a-f-]{36}%7C.*d\.webm$/);
  assert.equal(await act(run.page, `return document.querySelector('[data-field="viewer-position"]').textContent.endsWith("4 of 4");`), true);
  await run.saveScreenshot("media-5-video-sought");
  await press(run.page, "Escape");
  await waitUntil(run.page, `return document.querySelector('[role="dialog"][aria-label^="Preview of "]') === null;`);
});
