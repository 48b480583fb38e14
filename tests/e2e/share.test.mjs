// Files handed to the real program: named on its command line, the upload dialog opens at once
// and, with no site connected, sends the user to the Site Manager; once a site is connected a later
// start hands ten more files to the running program (and ends), whose dialog lists eight and "and
// 2 more" and uploads all of them through the transfer queue into a chosen folder on a real sshd.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { act, click, ready, realClick, waitUntil } from "./lib/page.mjs";
import { PROGRAM, startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";

const dialogTitle = (page, title) => waitUntil(page, `return find('[role="dialog"] h2', arguments[0]) !== undefined;`, [title]);

test("shared files: no site yet, then a later start's files uploaded to a chosen folder", async (t) => {
  const sshd = await startSshd(t);
  const server = mkdtempSync(join(tmpdir(), "zav-e2e-share-server-"));
  const local = mkdtempSync(join(tmpdir(), "zav-e2e-share-local-"));
  t.after(() => {
    rmSync(server, { recursive: true, force: true });
    rmSync(local, { recursive: true, force: true });
  });
  mkdirSync(join(server, "inbox"));
  const files = Array.from({ length: 10 }, (_, i) => {
    const path = join(local, `shared ${i}.txt`);
    writeFileSync(path, `shared file ${i}\n`);
    return path;
  });

  // Handed over on the command line (a folder and a missing name are left out).
  const run = await startProgram(t, { args: [files[0], local, join(local, "missing.txt")] });
  await ready(run.page);
  await dialogTitle(run.page, "Upload 1 shared file");
  assert.deepEqual(await act(run.page, `return [...document.querySelectorAll('[aria-label="Shared files"] li')].map((l) => l.textContent.trim());`), ["shared 0.txt"]);
  await waitUntil(run.page, `return find('[role="dialog"] p', "Connect to a site first, then share again.") !== undefined;`);
  assert.equal(await act(run.page, `return find('[role="dialog"] footer button', "Upload").disabled;`), true);
  await run.saveScreenshot("share-1-connect-first");
  await realClick(run.page, '[role="dialog"] button', "Open sites");

  // The Site Manager: a site on the sshd, connected.
  await click(run.page, "button", "New site");
  const fields = { name: "Share box", host: "127.0.0.1", port: String(sshd.port), username: sshd.user, auth: "key_file", keyPath: sshd.userKey, remote_path: server };
  for (const [name, value] of Object.entries(fields))
    await act(run.page, `type(document.querySelector('[name="' + arguments[0] + '"]'), arguments[1]); return true;`, [name, value]);
  await click(run.page, '[role="dialog"] button', "Connect");
  await click(run.page, '[role="dialog"] button', "Trust and connect");
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"]').dataset.path === arguments[0];`, [server]);

  // A later start hands ten files to the running program and ends.
  const later = spawnSync(PROGRAM, files, { env: run.env, timeout: 20_000 });
  assert.equal(later.status, 0, String(later.stderr));
  await dialogTitle(run.page, "Upload 10 shared files");
  const listed = await act(run.page, `return [...document.querySelectorAll('[aria-label="Shared files"] li')].map((l) => l.textContent.trim());`);
  assert.deepEqual(listed, [...files.slice(0, 8).map((_, i) => `shared ${i}.txt`), "and 2 more"]);
  const site = await act(run.page, `const s = find('[role="dialog"] label', null) && [...document.querySelectorAll('[role="dialog"] select')][0]; return s.options[s.selectedIndex].textContent;`);
  const folder = await act(run.page, `return [...document.querySelectorAll('[role="dialog"] label')].find((l) => l.textContent.startsWith("Folder on the site")).querySelector("input").value;`);
  assert.equal(folder, server);
  await act(run.page, `type([...document.querySelectorAll('[role="dialog"] label')].find((l) => l.textContent.startsWith("Folder on the site")).querySelector("input"), arguments[0]); return true;`, [join(server, "inbox")]);
  await run.saveScreenshot("share-2-dialog");

  await realClick(run.page, '[role="dialog"] footer button', "Upload");
  await waitUntil(run.page, `return [...document.querySelectorAll(".toast .text")].some((e) => e.textContent === arguments[0]);`, [`Uploading 10 files to ${site}.`]);
  await waitUntil(run.page, `return document.querySelector('[role="dialog"]') === null;`);
  await waitUntil(run.page, `return true;`);
  for (let i = 0; i < 10; ++i) {
    const target = join(server, "inbox", `shared ${i}.txt`);
    for (let tries = 0; tries < 300 && !existsSync(target); ++tries) await new Promise((r) => setTimeout(r, 100));
    assert.equal(readFileSync(target, "utf8"), `shared file ${i}\n`, target);
  }
});
