// The main window in the real program: the local pane lists the home folder, a site added in the
// Site Manager is listed and kept across a restart, a theme chosen in the Settings is kept too, and
// a log record reaches the message log.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { act, click, ready, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { freePort } from "./lib/webdriver.mjs";

test("the main window lists the home folder, keeps saved sites and the chosen theme across a restart", async (t) => {
  const closedPort = await freePort();
  // The file dialogs' answers under automation: where Export writes and what Import reads.
  const exported = join(tmpdir(), `zav-mainwin-sites-${process.pid}.json`);
  const answers = join(tmpdir(), `zav-mainwin-dialogs-${process.pid}`);
  writeFileSync(answers, `${JSON.stringify(exported)}\n${JSON.stringify(exported)}\n`);
  t.after(() => {
    rmSync(answers, { force: true });
    rmSync(exported, { force: true });
  });
  const run = await startProgram(t, { env: { ZAV_TEST_DIALOG_ANSWERS: answers } });
  mkdirSync(join(run.home, "Docs <b>x"));
  writeFileSync(join(run.home, "notes.txt"), "hello");
  await run.restart();
  await ready(run.page);

  // The local pane lists the home folder; a name with markup is shown as text.
  const names = await waitUntil(run.page, `
    const rows = [...document.querySelectorAll('[data-side="local"] [role="row"][data-name]')].map((r) => r.dataset.name);
    return rows.includes("notes.txt") ? rows : false;`);
  assert.deepEqual(names.filter((n) => !n.startsWith(".") && n !== "data"), ["Docs <b>x", "notes.txt"]);
  assert.equal(await act(run.page, `return document.querySelector('[data-side="local"] b') === null;`), true);
  assert.match(await act(run.page, `return document.querySelector('[data-side="remote"]').textContent;`), /Not connected/);

  // A new site with an empty host is refused with the form's message; with a host it is saved.
  await click(run.page, "button", "Site Manager");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Site Manager") !== undefined;`);
  assert.equal(await act(run.page, `return find('.site-list p')?.textContent ?? null;`), "No saved sites yet.");
  await click(run.page, "button", "New site");
  await act(run.page, `type(document.querySelector('[name="name"]'), "Office server");`);
  await click(run.page, 'button[type="submit"]', "Save");
  assert.equal(await waitUntil(run.page, `return document.querySelector('[data-error="host"]')?.textContent;`),
               "Enter the server host name or IP address.");
  await act(run.page, `
    type(document.querySelector('[name="host"]'), "127.0.0.1");
    type(document.querySelector('[name="username"]'), "alice");
    type(document.querySelector('[name="folder"]'), "Work");
    return true;`);
  await act(run.page, `type(document.querySelector('[name="protocol"]'), "ftps");`);
  assert.equal(await act(run.page, `return document.querySelector('[name="port"]').value;`), "21");
  // A port nothing listens on, so that connecting fails at once.
  await act(run.page, `type(document.querySelector('[name="port"]'), arguments[0]);`, [String(closedPort)]);
  await click(run.page, 'button[type="submit"]', "Save");
  await waitUntil(run.page, `return find('.site[data-site="Office server"]') !== undefined;`);
  assert.equal(await act(run.page, `return find('.group h3', "Work") !== undefined;`), true);
  await run.saveScreenshot("mainwin-site-manager");
  await click(run.page, '[role="dialog"] button[aria-label="Close"]');

  // The dark theme chosen in the Settings applies at once and is saved.
  await click(run.page, 'button[aria-label="Settings"]');
  await waitUntil(run.page, `return document.querySelector('[name="theme"]') !== null;`);
  await act(run.page, `type(document.querySelector('[name="theme"]'), "dark");`);
  assert.equal(await act(run.page, `return document.documentElement.dataset.theme;`), "dark");
  await click(run.page, "footer button", "Save");
  await waitUntil(run.page, `return document.querySelector('[name="theme"]') === null;`);

  // A refused navigation is logged; the message log shows it.
  await run.page.execute("location.href = 'http://127.0.0.1:5999/away'; return true;");
  await click(run.page, '[role="tab"]', "Message log");
  await waitUntil(run.page, `return [...document.querySelectorAll('.log-line')].some((l) => l.textContent.includes("refused"));`);
  const { path } = await run.saveScreenshot("mainwin-dark-log");
  assert.ok(statSync(path).size > 1000);

  // After a restart the site is still listed and the page starts dark.
  await run.restart();
  await ready(run.page);
  assert.equal(await act(run.page, `return document.documentElement.dataset.theme;`), "dark");
  await click(run.page, "button", "Site Manager");
  await waitUntil(run.page, `return find('.site[data-site="Office server"]') !== undefined;`);
  assert.match(await act(run.page, `return find('.site[data-site="Office server"]').textContent;`), /FTPS · 127\.0\.0\.1/);
  assert.equal((await run.invoke("get_settings")).value.theme, "dark");

  // Connecting to it fails: the dialog closes, the tab and the status bar say so.
  await click(run.page, '.site[data-site="Office server"]');
  await click(run.page, '[role="dialog"] button', "Connect");
  // Without a saved password the program may ask for one first; then the connection is refused.
  const asked = await waitUntil(run.page, `
    if (find('[role="dialog"] h2', "Password for Office server")) return "asked";
    return document.querySelector('[data-field="connection"]').textContent === "Connection error" && "failed";`);
  if (asked === "asked") {
    await act(run.page, `type(document.querySelector('[role="dialog"] input[type="password"]'), "pw");`);
    await click(run.page, '[role="dialog"] button[type="submit"]', "Connect");
  }
  await waitUntil(run.page, `return document.querySelector('[data-field="connection"]').textContent === "Connection error";`);
  assert.equal(await act(run.page, `return document.querySelector('[role="dialog"]');`), null);
  assert.equal(await act(run.page, `return find('.tab button', "Office server (error)") !== undefined;`), true);
  assert.notEqual(await act(run.page, `return document.querySelector('[data-side="remote"] .not-connected .error').textContent;`), "");

  // Export writes the saved site to the chosen file; Import reads it back.
  await click(run.page, "button", "Site Manager");
  await click(run.page, "button", "Export…");
  assert.equal(await waitUntil(run.page, `return find('.toast .text')?.textContent;`), "Exported 1 site (without passwords).");
  assert.match(readFileSync(exported, "utf8"), /Office server/);
  await click(run.page, "button", "Import…");
  await waitUntil(run.page, `return find('.toast.success .text', undefined) && [...document.querySelectorAll('.toast .text')].some((e) => e.textContent.startsWith("Imported"));`);
  await run.saveScreenshot("mainwin-import");
});
