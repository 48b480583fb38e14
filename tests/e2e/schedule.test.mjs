// Scheduled jobs in the real program: a job made in the dialog from the connected tab (the site's
// folder on the left, this computer's on the right), saved, run at once with "Run now"; its row
// shows the run's outcome and the queue carries out the copy it queued.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { act, click, ready, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";

test("create a scheduled job in the dialog, run it now, see its result", async (t) => {
  const sshd = await startSshd(t);
  const server = mkdtempSync(join(tmpdir(), "zav-e2e-schedule-"));
  t.after(() => rmSync(server, { recursive: true, force: true }));
  writeFileSync(join(server, "report.txt"), "made on the server\n");
  const run = await startProgram(t);
  const local = join(run.home, "backup");
  mkdirSync(local);

  await ready(run.page);
  // A site whose host key is trusted once, in the connect dialog; the job connects on its own.
  await click(run.page, "button", "Site Manager");
  await click(run.page, "button", "New site");
  const fields = {
    name: "Nightly server", host: "127.0.0.1", port: String(sshd.port), username: sshd.user, auth: "key_file",
    keyPath: sshd.userKey, remote_path: server, local_path: local,
  };
  for (const [name, value] of Object.entries(fields))
    await act(run.page, `type(document.querySelector('[name="' + arguments[0] + '"]'), arguments[1]); return true;`, [name, value]);
  await click(run.page, '[role="dialog"] button', "Connect");
  await click(run.page, '[role="dialog"] button', "Trust and connect");
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"]').dataset.path === arguments[0];`, [server]);

  await click(run.page, "button", "Tools");
  await click(run.page, '[role="menuitem"]', "Scheduled jobs…");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Scheduled jobs") !== undefined;`);
  await waitUntil(run.page, `return find('[role="dialog"] p', "No scheduled jobs yet.") !== undefined;`);

  // The new job starts from the active tab.
  await click(run.page, '[role="dialog"] footer button', "New job");
  const sides = await act(run.page, `
    const v = (label) => document.querySelector('[aria-label="' + label + '"]');
    return [v("Left location").selectedOptions[0].textContent, v("Left folder").value, v("Right location").value, v("Right folder").value];`);
  assert.deepEqual(sides, ["Nightly server", server, "", local]);
  assert.equal(await act(run.page, `return find('[role="dialog"] footer button', "New job").disabled;`), true);
  await act(run.page, `type(find('.schedule-editor label', null).querySelector('input'), "Fetch reports"); return true;`);
  await click(run.page, ".schedule-editor button", "Save job");
  await waitUntil(run.page, `return find('.toast .text', "Saved “Fetch reports”: every day at 02:00.") !== undefined;`);
  await waitUntil(run.page, `return find('.schedule-row strong', "Fetch reports") !== undefined;`);
  assert.equal(await act(run.page, `return document.querySelector('.schedule-row [data-field="last-run"]').textContent;`), "Not run yet");
  assert.equal(await act(run.page, `return document.querySelector('.schedule-row .muted').textContent;`), "Every day at 02:00 · Left → right");

  await click(run.page, ".schedule-row button", "Run now");
  await waitUntil(run.page, `return find('.toast .text', "Running “Fetch reports”…") !== undefined;`);
  const line = await waitUntil(run.page, `
    const t = document.querySelector('.schedule-row [data-field="last-run"]').textContent;
    return t.startsWith("Last run ") ? t : false;`);
  assert.match(line, /: 1 transfer\(s\) queued$/);
  await run.saveScreenshot("schedule-1-after-run");

  const copied = join(local, "report.txt");
  for (let i = 0; i < 400 && !existsSync(copied); i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(readFileSync(copied, "utf8"), "made on the server\n");
});
