// The transfer panels, the Site Manager's test and the Settings in the real program: settings
// changed in the dialog are kept across a restart; a site tested against a real sshd first meets
// its unknown host key, then passes once the key is trusted (and the key shows under Known hosts);
// an upload to that sshd finishes, shows in the queue's successful list with its digest, and
// reaches the History.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { act, click, ready, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";

const field = (page, name) => act(page, `return document.querySelector('[name="' + arguments[0] + '"]')?.value ?? null;`, [name]);
const setField = (page, name, value) =>
  act(page, `type(document.querySelector('[name="' + arguments[0] + '"]'), arguments[1]); return true;`, [name, value]);
const setCheck = (page, name, on) =>
  act(page, `const e = document.querySelector('input[name="' + arguments[0] + '"]'); if (e.checked !== arguments[1]) e.click(); return e.checked;`, [name, on]);

async function openSettings(page) {
  await click(page, 'button[aria-label="Settings"]');
  await waitUntil(page, `return document.querySelector('[name="maxConcurrent"]') !== null;`);
}

test("settings changed in the dialog are kept across a restart", async (t) => {
  const run = await startProgram(t);
  await ready(run.page);
  await openSettings(run.page);

  // Number fields are held to their bounds as they are typed; an empty limit is 0.
  await setField(run.page, "maxConcurrent", "500");
  assert.equal(await field(run.page, "maxConcurrent"), "100");
  await setField(run.page, "uploadLimitKbps", "");
  assert.equal(await field(run.page, "uploadLimitKbps"), "0");
  await setField(run.page, "downloadLimitKbps", "2048");
  await setField(run.page, "defaultConflictPolicy", "rename");
  await setField(run.page, "limitWhen", "window");
  assert.equal(await field(run.page, "Limit from"), "8");
  assert.equal(await field(run.page, "Limit until"), "18");
  await setField(run.page, "Limit from", "9");
  await setCheck(run.page, "showHidden", true);
  await setCheck(run.page, "notify", false);
  await run.saveScreenshot("panels-settings-edited");
  await click(run.page, "footer button", "Save");
  await waitUntil(run.page, `return document.querySelector('[name="maxConcurrent"]') === null;`);

  await run.restart();
  await ready(run.page);
  const saved = (await run.invoke("get_settings")).value;
  assert.deepEqual(
    [saved.maxConcurrent, saved.uploadLimitKbps, saved.downloadLimitKbps, saved.defaultConflictPolicy, saved.limitSchedule, saved.showHidden, saved.notify],
    [100, 0, 2048, "rename", { fromHour: 9, toHour: 18 }, true, false],
  );
  await openSettings(run.page);
  assert.equal(await field(run.page, "maxConcurrent"), "100");
  assert.equal(await field(run.page, "downloadLimitKbps"), "2048");
  assert.equal(await field(run.page, "Limit from"), "9");
  assert.equal(await act(run.page, `return document.querySelector('input[name="showHidden"]').checked;`), true);

  // A cancelled change is dropped.
  await setField(run.page, "maxAttempts", "7");
  await click(run.page, "footer button", "Cancel");
  assert.equal((await run.invoke("get_settings")).value.maxAttempts, saved.maxAttempts);
  await openSettings(run.page);
  await run.saveScreenshot("panels-settings-after-restart");
});

test("a site tested against sshd, an upload in the queue and its history row", async (t) => {
  const sshd = await startSshd(t);
  const run = await startProgram(t);
  await ready(run.page);

  // A key-file site made in the Site Manager.
  await click(run.page, "button", "Site Manager");
  await click(run.page, "button", "New site");
  await setField(run.page, "name", "Test sshd");
  await setField(run.page, "host", "127.0.0.1");
  await setField(run.page, "port", String(sshd.port));
  await setField(run.page, "username", sshd.user);
  await setField(run.page, "auth", "key_file");
  await setField(run.page, "keyPath", sshd.userKey);
  await setField(run.page, "keep_deleted_days", "5000");
  assert.equal(await field(run.page, "keep_deleted_days"), "3650");
  await setField(run.page, "keep_deleted_days", "0");
  await click(run.page, 'button[type="submit"]', "Save");
  await waitUntil(run.page, `return find('.site[data-site="Test sshd"]') !== undefined;`);

  // The host key is not trusted yet: the test says what to do.
  await click(run.page, '[role="dialog"] button', "Test connection");
  const unknown = await waitUntil(run.page, `return document.querySelector('[data-field="test-result"]')?.textContent;`);
  assert.match(unknown, /Use Connect to review and trust the server's host key first\.$/);

  // Trusted (the host-key dialog belongs to connecting), the same test passes.
  const site = (await run.invoke("list_profiles")).value.find((p) => p.name === "Test sshd");
  const refused = await run.invoke("test_connection", { profile: site, secret: null });
  assert.equal(refused.error.code, "AUTH_HOSTKEY_UNKNOWN");
  const trusted = await run.invoke("trust_host_key", {
    host: "127.0.0.1",
    port: sshd.port,
    algorithm: refused.error.algorithm,
    fingerprint: refused.error.fingerprint,
  });
  assert.equal(trusted.ok, true);
  await click(run.page, '[role="dialog"] button', "Test connection");
  const passed = await waitUntil(run.page, `const r = document.querySelector('[data-field="test-result"].ok'); return r && r.textContent;`);
  assert.ok(passed.length > 2, passed);
  await act(run.page, `document.querySelector('[data-field="test-result"]').scrollIntoView(); return true;`);
  await run.saveScreenshot("panels-test-connection");
  await click(run.page, '[role="dialog"] button[aria-label="Close"]');

  // An upload with verification finishes and is listed as successful, verified, at 100 %.
  const body = Buffer.alloc(300_000, 7);
  writeFileSync(join(run.home, "up.bin"), body);
  const queued = await run.invoke("queue_add", {
    items: [
      {
        profile_id: site.id,
        dest_profile_id: null,
        direction: "upload",
        local_path: join(run.home, "up.bin"),
        remote_path: join(sshd.dir, "up.bin"),
        is_dir: false,
        size: body.length,
        conflict_policy: null,
        verify: true,
        priority: null,
      },
    ],
  });
  assert.equal(queued.ok, true, JSON.stringify(queued));
  await waitUntil(run.page, `return find('.segmented button', "Successful transfers (1)") !== undefined;`, [], 60_000);
  await click(run.page, '.segmented button[data-view="successful"]');
  const row = await waitUntil(run.page, `
    const r = document.querySelector('.queue-row[data-state="completed"]');
    return r && [...r.querySelectorAll('[data-field]')].map((c) => c.textContent.trim());`);
  assert.match(row[0], /up\.bin/);
  assert.match(row[0], /verified/);
  assert.match(row[1], /Upload/);
  assert.equal(row[2], "Test sshd");
  assert.match(row[3], /293 KB \/ 293 KB · 100%/);
  assert.match(row[5], /Completed/);
  assert.equal(createHash("sha256").update(readFileSync(join(sshd.dir, "up.bin"))).digest("hex"), createHash("sha256").update(body).digest("hex"));
  await run.saveScreenshot("panels-queue-finished");

  // The History lists it as done.
  await click(run.page, '[role="tab"]', "History");
  const result = await waitUntil(run.page, `return document.querySelector('[data-history] [data-field="result"]')?.textContent;`);
  assert.equal(result, "Done");
  await run.saveScreenshot("panels-history");

  // Clear finished empties the successful list.
  await click(run.page, '[role="tab"]', "Transfers");
  await click(run.page, "button", "Clear finished");
  await waitUntil(run.page, `return find('.segmented button', "Successful transfers (0)") !== undefined;`);

  // An upload whose file is gone fails; its row offers Retry, its menu allows no priority change,
  // and removing it from the list empties the failed view.
  const missing = join(run.home, "gone.bin");
  const failing = await run.invoke("queue_add", {
    items: [{ profile_id: site.id, dest_profile_id: null, direction: "upload", local_path: missing,
              remote_path: join(sshd.dir, "gone.bin"), is_dir: false, size: null, conflict_policy: null, verify: null, priority: null }],
  });
  assert.equal(failing.ok, true, JSON.stringify(failing));
  await waitUntil(run.page, `return find('.segmented button', "Failed transfers (1)") !== undefined;`, [], 60_000);
  await click(run.page, '.segmented button[data-view="failed"]');
  const failedRow = '.queue-row[data-state="failed"]';
  const status = await waitUntil(run.page, `return document.querySelector(arguments[0] + ' [data-field="status"]')?.textContent;`, [failedRow]);
  assert.match(status, /Failed · ./);
  assert.equal(await act(run.page, `return document.querySelector(arguments[0] + ' button[aria-label="Retry ' + arguments[1] + '"]') !== null;`, [failedRow, missing]), true);
  await act(run.page, `
    const row = document.querySelector(arguments[0]);
    const box = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: box.left + 20, clientY: box.top + 10 }));
    return true;`, [failedRow]);
  const menu = await waitUntil(run.page, `
    const items = [...document.querySelectorAll('[role="menu"] [role="menuitem"]')];
    return items.length > 0 && items.map((b) => b.textContent.trim() + (b.disabled ? " (off)" : ""));`);
  assert.deepEqual(menu, ["Pause (off)", "Retry", "Cancel (off)", "Move up (higher priority) (off)", "Move down (off)", "Remove from list"]);
  await run.saveScreenshot("panels-queue-failed-menu");
  await click(run.page, '[role="menu"] [role="menuitem"]', "Remove from list");
  await waitUntil(run.page, `return find('.segmented button', "Failed transfers (0)") !== undefined;`);

  // The trusted key is listed in the Settings; Forget removes it at once.
  await openSettings(run.page);
  const hostRow = `[data-host="127.0.0.1:${sshd.port}"]`;
  await waitUntil(run.page, `return document.querySelector(arguments[0]) !== null;`, [hostRow]);
  await run.saveScreenshot("panels-known-hosts");
  await click(run.page, `${hostRow} button`, "Forget");
  await waitUntil(run.page, `return find('p', "No trusted SFTP host keys yet.") !== undefined;`);
});
