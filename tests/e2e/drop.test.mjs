// Files dropped on the main window from outside the program, in the real program on its own display:
// a drag source of ours (a GTK window offering text/uri-list, as a file manager does) dragged with
// the pointer onto the panes. A file dropped on this computer's pane shows its folder; a drag that
// goes away again clears the highlight; files dropped on a connected site pane (its folder, and a
// folder row) are uploaded to the real sshd, and refused once it is disconnected; the web view never
// opens a dropped file.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { dragFiles } from "./lib/desktop_drag.mjs";
import { act, click, ready, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";
import { connectSshdSite } from "./lib/sshd_site.mjs";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// The screen point at the middle of the first element of the selector (the window's page starts at
// the window's place on the screen; no window manager adds a frame).
async function screenPoint(page, selector) {
  const at = await act(page, `
    const r = document.querySelector(arguments[0]).getBoundingClientRect();
    const ratio = window.devicePixelRatio;
    return { x: Math.round((window.screenX + r.left + r.width / 2) * ratio), y: Math.round((window.screenY + r.top + r.height / 2) * ratio) };`, [selector]);
  return at;
}

const highlighted = (page) => act(page, `return [...document.querySelectorAll(".drop-target")].map((e) => e.dataset.side ?? e.dataset.dropFolder);`);
const dragKinds = async (run) => (await run.events("file-drag")).map((e) => e.kind).filter((k, i, all) => k !== "over" || all[i - 1] !== "over");

test("files dragged from the desktop onto this computer's pane and onto a site", async (t) => {
  const sshd = await startSshd(t);
  const server = mkdtempSync(join(tmpdir(), "zav-e2e-drop-"));
  t.after(() => rmSync(server, { recursive: true, force: true }));
  mkdirSync(join(server, "inbox"));

  const run = await startProgram(t);
  const outside = join(run.home, "outside folder");
  mkdirSync(join(outside, "album"), { recursive: true });
  const photo = randomBytes(150_000);
  writeFileSync(join(outside, "photo 1.bin"), photo);
  writeFileSync(join(outside, "album", "a.txt"), "in the album\n");
  await ready(run.page);
  await waitUntil(run.page, `return document.querySelector('[data-side="local"] [role="row"]') !== null;`);
  const page = await act(run.page, `return location.href;`);

  // A file dropped on this computer's pane: the pane shows the folder that holds it; the pane is
  // highlighted while the files are over it.
  await dragFiles(run, [join(outside, "photo 1.bin")], await screenPoint(run.page, '[data-side="local"] [data-rows]'), {
    over: async () => assert.deepEqual(await highlighted(run.page), ["local"]),
  });
  await waitUntil(run.page, `return document.querySelector('[data-side="local"]').dataset.path === arguments[0];`, [outside]);
  assert.deepEqual(await highlighted(run.page), []);
  assert.deepEqual(await dragKinds(run), ["enter", "over", "drop"]);
  const enter = (await run.events("file-drag"))[0];
  assert.deepEqual(enter.paths, [join(outside, "photo 1.bin")]);

  // Connected to the site, its pane at the server's folder.
  await connectSshdSite(run.page, sshd, "Drop site", server);
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"] [role="row"][data-name="inbox"]') !== null;`);

  // A drag over the site pane that goes away again: highlighted, then cleared; nothing is sent.
  await dragFiles(run, [join(outside, "photo 1.bin")], await screenPoint(run.page, '[data-side="remote"] [data-rows]'), {
    over: async () => assert.deepEqual(await highlighted(run.page), ["remote"]),
    away: { x: 640, y: 1000 },
  });
  await waitUntil(run.page, `return document.querySelectorAll(".drop-target").length === 0;`);
  assert.deepEqual((await dragKinds(run)).slice(3), ["enter", "over", "leave"]);

  // Dropped on the site pane: uploaded into its folder. Dropped on a folder row: into that folder.
  await dragFiles(run, [join(outside, "photo 1.bin")], await screenPoint(run.page, '[data-side="remote"] [data-rows]'));
  await dragFiles(run, [join(outside, "album"), join(outside, "photo 1.bin")], await screenPoint(run.page, '[data-side="remote"] [role="row"][data-name="inbox"]'), {
    over: async () => assert.deepEqual(await highlighted(run.page), [join(server, "inbox")]),
  });
  const done = async () => {
    const jobs = (await run.invoke("queue_list")).value;
    return jobs.filter((j) => !j.parent_id).length === 3 && jobs.every((j) => j.state === "completed");
  };
  for (let i = 0; i < 400 && !(await done()); i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(await done(), true, JSON.stringify((await run.invoke("queue_list")).value));
  assert.equal(sha256(readFileSync(join(server, "photo 1.bin"))), sha256(photo));
  assert.equal(sha256(readFileSync(join(server, "inbox", "photo 1.bin"))), sha256(photo));
  assert.equal(readFileSync(join(server, "inbox", "album", "a.txt"), "utf8"), "in the album\n");
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"] [role="row"][data-name="photo 1.bin"]') !== null;`);
  await run.saveScreenshot("drop-uploaded");

  // Once the site is disconnected, a drop on its pane is refused with a word of what to do.
  await click(run.page, ".toolbar button", "Disconnect");
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"]')?.dataset.connected === "0";`);
  await dragFiles(run, [join(outside, "photo 1.bin")], await screenPoint(run.page, '[data-side="remote"]'));
  await waitUntil(run.page, `return find(".toast .text", "Connect to a server first, then drop the files on it.") !== undefined;`);
  assert.equal((await run.invoke("queue_list")).value.filter((j) => !j.parent_id).length, 3);

  // The web view never tried to open a dropped file (the refused try would be logged) and still
  // shows the program's page.
  const refused = (await run.invoke("get_logs")).value.filter((r) => r.message.includes("navigation to"));
  assert.deepEqual(refused, []);
  assert.equal(await act(run.page, `return location.href;`), page);
});
