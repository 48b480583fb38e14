// Kept copies in the real program against a real sshd: a site that keeps deleted and overwritten
// files, a file deleted twice (two kept copies), the versions dialog from the pane's menu, the
// first copy restored (its bytes back in place) and the second deleted for good (gone on disk);
// then the ZAV Safe Net dialog from the tools menu lists the site's kept copy.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { act, click, ready, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";

const ROW = `const row = (name) => document.querySelector('[data-side="remote"] [role="row"][data-name="' + CSS.escape(name) + '"]');`;
const menuOn = (page, name) => act(page, `${ROW}
  const r = row(arguments[0]);
  const box = r.getBoundingClientRect();
  r.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: box.left + 30, clientY: box.top + 10 }));
  return true;`, [name]);
const toast = (page, text) => waitUntil(page, `return [...document.querySelectorAll(".toast .text")].some((e) => e.textContent === arguments[0]);`, [text]);

async function deleteKept(page, name) {
  await waitUntil(page, `${ROW} return row(arguments[0]) !== null;`, [name]);
  await menuOn(page, name);
  await click(page, '[role="menu"] button', "Delete (kept for restore)…");
  await click(page, '[role="dialog"] button', "Delete");
  await waitUntil(page, `${ROW} return row(arguments[0]) === null;`, [name]);
}

test("kept copies: two deletions, restore the first, delete the second for good", async (t) => {
  const sshd = await startSshd(t);
  const server = mkdtempSync(join(tmpdir(), "zav-e2e-versions-"));
  t.after(() => rmSync(server, { recursive: true, force: true }));
  mkdirSync(join(server, "sub"));
  writeFileSync(join(server, "note.txt"), "first\n");
  const run = await startProgram(t);
  await ready(run.page);
  await click(run.page, "button", "Site Manager");
  await click(run.page, "button", "New site");
  const fields = { name: "Kept box", host: "127.0.0.1", port: String(sshd.port), username: sshd.user, auth: "key_file", keyPath: sshd.userKey, remote_path: server, keep_deleted_days: "7" };
  for (const [name, value] of Object.entries(fields))
    await act(run.page, `type(document.querySelector('[name="' + arguments[0] + '"]'), arguments[1]); return true;`, [name, value]);
  await click(run.page, '[role="dialog"] button', "Connect");
  await click(run.page, '[role="dialog"] button', "Trust and connect");
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"]').dataset.path === arguments[0];`, [server]);

  await deleteKept(run.page, "note.txt");
  writeFileSync(join(server, "note.txt"), "second\n");
  await click(run.page, '[data-side="remote"] button[aria-label="Refresh"]');
  await deleteKept(run.page, "note.txt");

  await menuOn(run.page, "sub");
  await click(run.page, '[role="menu"] button', "ZAV Safe Net: deleted here…");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "ZAV Safe Net") !== undefined;`);
  const kept = await waitUntil(run.page, `const r = [...document.querySelectorAll('table[aria-label="Kept copies"] tbody tr')]; return r.length === 2 && r.map((x) => x.dataset.path);`);
  await run.saveScreenshot("versions-1-dialog");
  const first = kept.find((p) => readFileSync(p, "utf8") === "first\n");
  const second = kept.find((p) => readFileSync(p, "utf8") === "second\n");
  assert.ok(first && second, kept.join(", "));

  await click(run.page, `tr[data-path="${first}"] button`, "Restore");
  await toast(run.page, "Restored note.txt.");
  assert.equal(readFileSync(join(server, "note.txt"), "utf8"), "first\n");
  await waitUntil(run.page, `return document.querySelectorAll('table[aria-label="Kept copies"] tbody tr').length === 1;`);

  await click(run.page, `tr[data-path="${second}"] button`, "Delete for good");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Delete note.txt for good?") !== undefined;`);
  await run.saveScreenshot("versions-2-purge");
  await click(run.page, '[role="dialog"].danger button', "Delete for good");
  await waitUntil(run.page, `return find('[role="dialog"] p', "Nothing kept here.") !== undefined;`);
  assert.equal(existsSync(second), false);
  await click(run.page, '[role="dialog"] footer button', "Close");
  await waitUntil(run.page, `return document.querySelector('[role="dialog"]') === null;`);

  // The ZAV Safe Net dialog from the tools menu: the site's kept copies, searched.
  await deleteKept(run.page, "note.txt");
  await click(run.page, "button", "Tools");
  await click(run.page, '[role="menuitem"]', "ZAV Safe Net…");
  const listed = await waitUntil(run.page, `const r = [...document.querySelectorAll('table[aria-label="Kept files"] tbody tr')]; return r.length === 1 && r[0].children[1].textContent;`);
  assert.equal(listed, "Kept box");
  assert.equal(await act(run.page, `return document.querySelector('[role="dialog"] select').value !== "all";`), true);
  await run.saveScreenshot("versions-3-safe-net");
  await act(run.page, `type(document.querySelector('[role="dialog"] input[type="search"]'), "nothing-like-it"); return true;`);
  await waitUntil(run.page, `return find('[role="dialog"] p', "Nothing matches.") !== undefined;`);
});
