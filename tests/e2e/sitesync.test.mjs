// The site-list section of the Settings dialog in the real program, against a real sshd: a
// passphrase too short is refused with the back end's words and nothing runs; then the site and
// path are chosen, the passphrase typed, "Sync now" pressed: the sealed file lands on the server,
// the success toast gives the report, the last sync time shows, and the passphrase is kept in the
// credential store (never in the settings).
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { startKeyring } from "./lib/keyring.mjs";
import { act, click, ready, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";

// A real click (WebDriver's element click: scrolled into view, the pointer pressed on it), once the
// element is there and enabled.
async function realClick(page, selector) {
  assert.ok(await waitUntil(page, `const e = document.querySelector(arguments[0]); return e !== null && !e.disabled;`, [selector]), selector);
  const found = await page.call("POST", "/element", { using: "css selector", value: selector });
  await page.call("POST", `/element/${Object.values(found)[0]}/click`, {});
}

// Real key presses into a field (WebDriver's element send keys).
async function typeKeys(page, selector, text) {
  const found = await page.call("POST", "/element", { using: "css selector", value: selector });
  const id = Object.values(found)[0];
  await page.call("POST", `/element/${id}/clear`, {});
  await page.call("POST", `/element/${id}/value`, { text });
}

const toastText = (page) => waitUntil(page, `const t = [...document.querySelectorAll('.toast .text')].pop(); return t ? t.textContent : false;`);

test("site list: passphrase, Sync now against sshd, report and last sync", async (t) => {
  const keyring = await startKeyring(t);
  const sshd = await startSshd(t);
  const run = await startProgram(t, { env: keyring.env });
  await ready(run.page);

  // The site that will hold the file, its host key trusted.
  const saved = await run.invoke("save_profile", {
    req: {
      profile: { id: "", name: "Sync server", protocol: "sftp", host: "127.0.0.1", port: sshd.port, username: sshd.user,
                 auth: { type: "key_file", path: sshd.userKey } },
      secret: null, proxy_secret: null, jump_secret: null, remember: true,
    },
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  const refused = await run.invoke("test_connection", { profile: saved.value, secret: null });
  assert.equal(refused.error.code, "AUTH_HOSTKEY_UNKNOWN");
  await run.invoke("trust_host_key", { host: "127.0.0.1", port: sshd.port, algorithm: refused.error.algorithm, fingerprint: refused.error.fingerprint });
  await run.restart();
  await ready(run.page);

  await click(run.page, 'button[aria-label="Settings"]');
  await realClick(run.page, 'input[name="siteSync"]');
  await waitUntil(run.page, `return document.querySelector('[name="siteSyncPath"]') !== null;`);
  assert.equal(await act(run.page, `return document.querySelector('[name="siteSyncProfile"]').value;`), saved.value.id);
  assert.equal(await act(run.page, `return document.querySelector('[name="siteSyncPassphrase"]').placeholder;`), "At least 8 characters");
  assert.equal(await act(run.page, `return document.querySelector('[data-field="lastSync"]').textContent;`), "Not synced yet.");
  const file = join(sshd.dir, "sync", "sites.dat");
  await typeKeys(run.page, '[name="siteSyncPath"]', file);

  // Seven characters: the back end's refusal, the text kept, no run.
  await typeKeys(run.page, '[name="siteSyncPassphrase"]', "seven c");
  await realClick(run.page, 'button[name="siteSyncNow"]');
  assert.equal(await toastText(run.page), "invalid input: the sync passphrase needs at least 8 characters");
  assert.equal(await act(run.page, `return document.querySelector('[name="siteSyncPassphrase"]').value;`), "seven c");
  assert.equal((await run.invoke("site_sync_has_passphrase")).value, false);
  assert.equal(existsSync(file), false);

  await typeKeys(run.page, '[name="siteSyncPassphrase"]', "a passphrase of mine");
  await realClick(run.page, 'button[name="siteSyncNow"]');
  await waitUntil(run.page, `return find('.toast .text', 'Sites synced: 1 in all, 0 added or changed here, 0 removed.') !== undefined;`);
  await waitUntil(run.page, `return document.querySelector('[data-field="lastSync"]').textContent.startsWith("Last synced ");`);
  assert.match(await act(run.page, `return document.querySelector('[data-field="lastSync"]').textContent;`), /Syncs again every 15 minutes\.$/);
  assert.equal(await act(run.page, `return document.querySelector('[name="siteSyncPassphrase"]').value;`), "");
  assert.equal(await act(run.page, `return document.querySelector('[name="siteSyncPassphrase"]').placeholder;`), "Saved. Type to change.");
  await run.saveScreenshot("sitesync-synced");

  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(0, 8).toString("latin1"), "ZAVSYNC1");
  assert.ok(bytes.length > 52);
  assert.equal((await run.invoke("site_sync_has_passphrase")).value, true);
  const settings = (await run.invoke("get_settings")).value;
  assert.equal(settings.siteSync.path, file);
  assert.ok(settings.siteSync.lastSync > 0);
  assert.equal(JSON.stringify(settings).includes("a passphrase of mine"), false);

  // The dialog's own Save keeps the run's lastSync.
  await click(run.page, "footer button", "Save");
  await waitUntil(run.page, `return document.querySelector('[name="siteSyncPath"]') === null;`);
  assert.equal((await run.invoke("get_settings")).value.siteSync.lastSync, settings.siteSync.lastSync);
});
