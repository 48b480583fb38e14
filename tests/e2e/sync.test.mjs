// Compare and sync in the real program: a folder of this computer against a folder on a real sshd
// holding one of each kind of difference; the dialog proposes actions, two are changed by hand,
// Sync asks before deleting, deletes at once (the site keeps a version) and queues the copies,
// which the queue carries out. Both trees are checked afterwards, file by file.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { act, click, ready, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const OLD = new Date("2020-01-01T00:00:00Z");
const NEW = new Date("2024-01-01T00:00:00Z");

function put(root, rel, text, time) {
  const path = join(root, rel);
  mkdirSync(join(path, ".."), { recursive: true });
  writeFileSync(path, text);
  if (time) utimesSync(path, time, time);
}

// Every file below root as rel → SHA-256, folders as rel → "dir"; the versions folder left out.
function tree(root, rel = "") {
  const out = {};
  for (const e of readdirSync(join(root, rel), { withFileTypes: true })) {
    const r = rel ? `${rel}/${e.name}` : e.name;
    if (r === ".zav-versions") continue;
    if (e.isDirectory()) Object.assign(out, { [r]: "dir" }, tree(root, r));
    else out[r] = sha256(readFileSync(join(root, r)));
  }
  return out;
}

const rowOf = (rel) => `document.querySelector('.compare-row[data-path="' + ${JSON.stringify(rel)} + '"]')`;

test("compare a local folder with an SFTP folder, change two actions, synchronise", async (t) => {
  const sshd = await startSshd(t);
  const server = mkdtempSync(join(tmpdir(), "zav-e2e-sync-"));
  t.after(() => rmSync(server, { recursive: true, force: true }));
  const run = await startProgram(t);
  const local = join(run.home, "work");

  put(local, "same.txt", "same on both sides\n", OLD);
  put(server, "same.txt", "same on both sides\n", OLD);
  put(local, "changed.txt", "the new version, written here\n", NEW);
  put(server, "changed.txt", "old version\n", OLD);
  put(local, "local_only.txt", "only here\n");
  put(local, "local_dir/inner.txt", "inside a new folder\n");
  put(server, "remote_only.txt", "only on the server\n");
  put(local, "remote_newer.txt", "older here\n", OLD);
  put(server, "remote_newer.txt", "newer on the server\n", NEW);
  put(local, "mixed", "a file here\n");
  put(server, "mixed/sub.txt", "a folder there\n");
  put(local, "Thumbs.db", "left out by default\n");
  put(local, ".hidden", "hidden files are left out\n");
  const serverBefore = tree(server);
  const localBefore = tree(local);

  await ready(run.page);
  // Before any site: the dialog asks for two folders, then for a site on one side, without
  // calling the back end.
  await click(run.page, "button", "Tools");
  await click(run.page, '[role="menuitem"]', "Compare & sync folders…");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Compare & sync folders") !== undefined;`);
  assert.equal(await act(run.page, `return document.querySelector('[aria-label="Right folder"]').value;`), "");
  await click(run.page, '[role="dialog"] footer button', "Compare");
  assert.equal(await waitUntil(run.page, `return find('.toast .text')?.textContent;`), "Choose a folder on both sides.");
  await act(run.page, `type(document.querySelector('[aria-label="Left folder"]'), arguments[0]); type(document.querySelector('[aria-label="Right folder"]'), arguments[1]); return true;`, [local, server]);
  await click(run.page, '[role="dialog"] footer button', "Compare");
  await waitUntil(run.page, `return [...document.querySelectorAll('.toast .text')].some((e) => e.textContent === "Pick a site on at least one side.");`);
  await click(run.page, '[role="dialog"] button[aria-label="Close"]');
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Compare & sync folders") === undefined;`);

  // The site starts in both folders and keeps deleted files for 30 days.
  await click(run.page, "button", "Site Manager");
  await click(run.page, "button", "New site");
  const fields = {
    name: "Sync server", host: "127.0.0.1", port: String(sshd.port), username: sshd.user, auth: "key_file",
    keyPath: sshd.userKey, remote_path: server, local_path: local, keep_deleted_days: "30",
  };
  for (const [name, value] of Object.entries(fields))
    await act(run.page, `type(document.querySelector('[name="' + arguments[0] + '"]'), arguments[1]); return true;`, [name, value]);
  await click(run.page, '[role="dialog"] button', "Connect");
  await click(run.page, '[role="dialog"] button', "Trust and connect");
  await waitUntil(run.page, `return document.querySelector('[data-field="connection"]').textContent.startsWith("Connected");`);
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"]').dataset.path === arguments[0];`, [server]);

  // Tools → Compare & sync: this computer at the tab's local folder on the left, the site on the right.
  await click(run.page, "button", "Tools");
  await click(run.page, '[role="menuitem"]', "Compare & sync folders…");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Compare & sync folders") !== undefined;`);
  const sides = await act(run.page, `
    const v = (label) => document.querySelector('[aria-label="' + label + '"]');
    return [v("Left location").value, v("Left folder").value, v("Right location").selectedOptions[0].textContent, v("Right folder").value];`);
  assert.deepEqual(sides, ["", local, "Sync server", server]);
  assert.equal(await act(run.page, `return find('[role="dialog"] footer button', "Sync").disabled;`), true);

  await click(run.page, '[role="dialog"] footer button', "Compare");
  await waitUntil(run.page, `return document.querySelectorAll('.compare-row[data-path]').length > 0;`);
  const rows = await act(run.page, `
    return [...document.querySelectorAll('.compare-row[data-path]')].map((r) =>
      [r.dataset.path, r.querySelector('.status').textContent, r.querySelector('select').value]);`);
  assert.deepEqual(rows, [
    ["changed.txt", "Left is newer", "copy_right"],
    ["local_dir", "Only on left", "copy_right"],
    ["local_only.txt", "Only on left", "copy_right"],
    ["mixed", "File vs folder", "skip"],
    ["remote_newer.txt", "Right is newer", "skip"],
    ["remote_only.txt", "Only on right", "skip"],
  ]);
  assert.equal(await act(run.page, `return ${rowOf("same.txt")};`), null); // identical items hidden
  assert.deepEqual(await act(run.page, `return [...${rowOf("remote_only.txt")}.querySelectorAll('option')].map((o) => o.textContent);`),
    ["Skip", "← Copy", "Delete right"]);

  // "Both ways" disables the mirror; changing a folder clears the result until the next comparison.
  await act(run.page, `type(document.querySelector('[name="direction"]'), "both"); return true;`);
  assert.equal(await act(run.page, `return document.querySelector('[name="mirror"]').disabled;`), true);
  assert.equal(await act(run.page, `return document.querySelector('[aria-label="Action for remote_newer.txt"]').value;`), "copy_left");
  await act(run.page, `type(document.querySelector('[name="direction"]'), "left_to_right"); return true;`);
  await act(run.page, `type(document.querySelector('[aria-label="Right folder"]'), arguments[0] + "/"); return true;`, [server]);
  assert.equal(await act(run.page, `return document.querySelectorAll('.compare-row[data-path]').length;`), 0);
  assert.equal(await act(run.page, `return find('[role="dialog"] footer button', "Sync").disabled;`), true);
  await act(run.page, `type(document.querySelector('[aria-label="Right folder"]'), arguments[0]); return true;`, [server]);
  await click(run.page, '[role="dialog"] footer button', "Compare");
  await waitUntil(run.page, `return document.querySelectorAll('.compare-row[data-path]').length === 6;`);

  // Two actions changed by hand: delete the server's extra file, fetch the server's newer one.
  await act(run.page, `type(document.querySelector('[aria-label="Action for remote_only.txt"]'), "delete_right"); return true;`);
  await act(run.page, `type(document.querySelector('[aria-label="Action for remote_newer.txt"]'), "copy_left"); return true;`);
  assert.equal(await act(run.page, `return ${rowOf("remote_only.txt")}.classList.contains("deleting");`), true);
  assert.equal(await act(run.page, `return document.querySelector('[data-field="summary"]').textContent;`),
    "6 difference(s) · 3 → Sync server, 1 → This computer, 1 to delete");
  await run.saveScreenshot("sync-1-differences");

  // Sync asks first, naming what is deleted.
  await click(run.page, '[role="dialog"] footer button', "Sync");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Delete files while syncing?") !== undefined;`);
  assert.equal(await act(run.page, `return find('[role="dialog"].danger p').textContent;`),
    "1 item(s) will be deleted from the server permanently.");
  await click(run.page, '[role="dialog"] button', "Sync and delete");
  await waitUntil(run.page, `return find('.toast .text', "Sync started: 4 transfer(s) queued, 1 deleted.") !== undefined;`);
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Compare & sync folders") === undefined;`);

  // The queue carries out the copies.
  const done = async () => {
    const jobs = (await run.invoke("queue_list")).value;
    return jobs.filter((j) => !j.parent_id).length === 4 && jobs.every((j) => j.state === "completed");
  };
  for (let i = 0; i < 400 && !(await done()); i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(await done(), true, JSON.stringify((await run.invoke("queue_list")).value));

  // Both trees, file by file.
  const expectedServer = { ...serverBefore };
  delete expectedServer["remote_only.txt"];
  expectedServer["changed.txt"] = localBefore["changed.txt"];
  expectedServer["local_only.txt"] = localBefore["local_only.txt"];
  expectedServer["local_dir"] = "dir";
  expectedServer["local_dir/inner.txt"] = localBefore["local_dir/inner.txt"];
  assert.deepEqual(tree(server), expectedServer);
  const expectedLocal = { ...localBefore, "remote_newer.txt": serverBefore["remote_newer.txt"] };
  assert.deepEqual(tree(local), expectedLocal);

  // The deleted file was kept as a version on the site.
  const kept = readdirSync(join(server, ".zav-versions")).filter((n) => n.startsWith("remote_only.txt~"));
  assert.equal(kept.length, 1);
  assert.match(kept[0], /^remote_only\.txt~\d+~deleted$/);
  assert.equal(readFileSync(join(server, ".zav-versions", kept[0]), "utf8"), "only on the server\n");
  assert.equal(existsSync(join(server, "remote_only.txt")), false);
  await run.saveScreenshot("sync-2-done");
});
