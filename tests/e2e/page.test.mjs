// What a new user meets on the page, with real input (WebDriver actions: key presses, clicks and
// double-clicks): a path typed into a pane's path field and Enter goes there; icons come with the
// page (no glyph that needs an emoji font); a rejected login says so in the tab and the log; the
// history has column headings; a double-click never selects a row's text; shortcuts are shown with
// this platform's key; quick connect offers every protocol of the back end's table.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { act, click, ENTER, pressKeys, ready, realClick, realDoubleClick, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";

const PASSWORD = "right-pw-9";

const LOCAL = `const pane = document.querySelector('[data-side="local"]');
  const names = () => [...pane.querySelectorAll('[role="row"][data-name]')].map((r) => r.dataset.name);`;

test("a path typed into the path field and Enter opens that folder", async (t) => {
  const run = await startProgram(t);
  mkdirSync(join(run.home, "deep", "inner"), { recursive: true });
  writeFileSync(join(run.home, "deep", "inner", "found.txt"), "x");
  await run.restart();
  await ready(run.page);
  await waitUntil(run.page, `${LOCAL} return names().includes("deep");`);

  const target = join(run.home, "deep", "inner");
  await act(run.page, `type(document.querySelector('[aria-label="Local path"]'), ""); return true;`);
  await realClick(run.page, '[aria-label="Local path"]');
  await pressKeys(run.page, target + ENTER);
  assert.equal(await waitUntil(run.page, `${LOCAL} return pane.dataset.path === arguments[0] && names().join(",");`, [target]), "found.txt");
  assert.equal(await act(run.page, `return document.querySelector('[aria-label="Local path"]').value;`), target);
  await run.saveScreenshot("page-path-enter");
});

// Characters drawn from a font the system may lack: pictographs, and the arrows, shapes and
// technical signs the page used as icons. "★ Favorites" is a group's name, not an icon.
const FONT_GLYPHS = String.raw`[\p{Extended_Pictographic}\u2190-\u21FF\u2300-\u23FF\u25A0-\u25FF\u27F0-\u27FF\u2900-\u29FF\uFF00-\uFFEF\u2713\u2715\u2298]`;
const GLYPHS_SHOWN = `
  const glyph = new RegExp(${JSON.stringify(FONT_GLYPHS)}, "u");
  const places = document.querySelectorAll('button, [aria-hidden="true"], h2, h3, [role="menuitem"], .toast, [data-field="connection"], .status-bar, [role="row"] .name');
  return [...places].map((e) => e.textContent.replace("★ Favorites", "")).filter((text) => glyph.test(text));`;

const SITE = {
  id: "", name: "Office", folder: "Work", protocol: "sftp", host: "127.0.0.1", port: 22, username: "me",
  auth: { type: "password" }, remote_path: null, local_path: null, passive_mode: true, favorite: true, notes: null,
  web_url: null, web_root: null, proxy: null, jump: null, region: null, managed: false, keep_deleted_days: 0, versions_path: null,
};

test("icons come with the page: no glyph needs a font of the system", async (t) => {
  const run = await startProgram(t);
  mkdirSync(join(run.home, "folder"));
  writeFileSync(join(run.home, "file.txt"), "x");
  const saved = await run.invoke("save_profile", { req: { profile: SITE, secret: null, proxy_secret: null, jump_secret: null, remember: false } });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  await run.restart();
  await ready(run.page);
  await waitUntil(run.page, `${LOCAL} return names().includes("folder");`);

  // Folder and file rows, the pane's tools and the toolbar draw their icons as SVG.
  assert.deepEqual(await act(run.page, GLYPHS_SHOWN), []);
  assert.equal(await act(run.page, `${LOCAL} return [...pane.querySelectorAll('[role="row"][data-name] .name')].every((c) => c.querySelector("svg"));`), true);
  assert.equal(await act(run.page, `return document.querySelector('[data-side="local"] button[aria-label="New folder"]').textContent.trim();`), "");
  assert.ok(await act(run.page, `return document.querySelector('[data-side="local"] button[aria-label="New folder"] svg') !== null;`));

  // A toast (a double-click on a file while no site is connected).
  await act(run.page, `${LOCAL} pane.querySelector('[role="row"][data-name="file.txt"]').dispatchEvent(new MouseEvent("dblclick", { bubbles: true })); return true;`);
  await waitUntil(run.page, `return find('.toast .text', "Connect to a server first.") !== undefined;`);
  assert.deepEqual(await act(run.page, GLYPHS_SHOWN), []);

  // The tools menu, the scheduled jobs and the compare dialogs.
  await realClick(run.page, "button", "Tools");
  await waitUntil(run.page, `return document.querySelector('[role="menuitem"]') !== null;`);
  assert.deepEqual(await act(run.page, GLYPHS_SHOWN), []);
  assert.equal(await act(run.page, `return [...document.querySelectorAll('[role="menuitem"]')].every((m) => m.querySelector("svg"));`), true);
  await realClick(run.page, '[role="menuitem"]', "Scheduled jobs…");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Scheduled jobs") !== undefined;`);
  assert.deepEqual(await act(run.page, GLYPHS_SHOWN), []);
  await realClick(run.page, '[role="dialog"] button[aria-label="Close"]');
  await realClick(run.page, "button", "Tools");
  await realClick(run.page, '[role="menuitem"]', "Compare & sync folders…");
  await waitUntil(run.page, `return document.querySelector('[role="dialog"]') !== null;`);
  assert.deepEqual(await act(run.page, GLYPHS_SHOWN), []);
  await run.saveScreenshot("page-icons-compare");
  await realClick(run.page, '[role="dialog"] button[aria-label="Close"]');
  // The search dialog's transfer and search buttons.
  await realClick(run.page, "button", "Tools");
  await realClick(run.page, '[role="menuitem"]', "Search this computer…");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Search This computer") !== undefined;`);
  assert.deepEqual(await act(run.page, GLYPHS_SHOWN), []);
  assert.equal(await act(run.page, `return ["Upload", "Search"].every((w) => find('[role="dialog"] button', w)?.querySelector("svg"));`), true);
  await realClick(run.page, '[role="dialog"] button[aria-label="Close"]');

  // The Site Manager with a saved site (a favourite in a folder).
  await realClick(run.page, "button", "Site Manager");
  await waitUntil(run.page, `return find('.site[data-site="Office"]') !== undefined;`);
  assert.deepEqual(await act(run.page, GLYPHS_SHOWN), []);
  assert.equal(await act(run.page, `return find('.group h3', "Work") !== undefined;`), true);
  await run.saveScreenshot("page-icons-site-manager");
});

test("shortcuts are shown with this platform's key", async (t) => {
  const run = await startProgram(t);
  await ready(run.page);
  assert.equal(await act(run.page, `return find("button", "Site Manager").title;`), "Open Site Manager (Ctrl+S)");
  assert.equal(await act(run.page, `return document.querySelector('button[aria-label="New tab"]').title;`), "New tab (Ctrl+T)");
  assert.equal(await act(run.page, `return document.querySelector('[data-side="local"] button.transfer').title;`), "Upload selected to the remote folder (Ctrl+Enter)");
  assert.equal(await act(run.page, `return document.documentElement.outerHTML.includes("⌘");`), false);
});

test("quick connect offers every protocol of the back end's table", async (t) => {
  const run = await startProgram(t);
  await ready(run.page);
  const table = (await run.invoke("app_info")).value.protocols.map((p) => p.protocol).filter((p) => p !== "device");
  const offered = await waitUntil(run.page, `
    const options = [...document.querySelectorAll('.quick-connect [aria-label="Protocol"] option')];
    return options.length > 1 && options.map((o) => [o.value, o.textContent]);`);
  assert.deepEqual(offered.map(([value]) => value).sort(), [...table].sort());
  assert.deepEqual(Object.fromEntries(offered).s3, "S3");
  assert.deepEqual(Object.fromEntries(offered).webdavs, "WebDAV");
  assert.deepEqual(Object.fromEntries(offered).webdav, "WebDAV (HTTP)");
  await act(run.page, `type(document.querySelector('.quick-connect [aria-label="Protocol"]'), "webdav"); return true;`);
  assert.equal(await waitUntil(run.page, `return document.querySelector('.quick-connect [aria-label="Port"]').placeholder === "80";`), true);
});

test("a double-click on a row never selects its text", async (t) => {
  const run = await startProgram(t);
  writeFileSync(join(run.home, "long name of a file.txt"), "x");
  await run.restart();
  await ready(run.page);
  await waitUntil(run.page, `${LOCAL} return names().includes("long name of a file.txt");`);
  const cell = '[data-side="local"] [role="row"][data-name="long name of a file.txt"] .name';
  await realDoubleClick(run.page, cell);
  await waitUntil(run.page, `return find('.toast .text', "Connect to a server first.") !== undefined;`);
  assert.equal(await act(run.page, `return String(getSelection());`), "");
  await realDoubleClick(run.page, '[data-side="local"] [role="row"] .name');
  assert.equal(await act(run.page, `return String(getSelection());`), "");
});

// A new site typed into the Site Manager, then Connect: the password asked for is typed, and the
// unknown host key trusted.
async function connectTrusting(page, sshd, name, password) {
  await click(page, "button", "Site Manager");
  await click(page, "button", "New site");
  const fields = { name, host: "127.0.0.1", port: String(sshd.port), username: sshd.user };
  for (const [field, value] of Object.entries(fields))
    await act(page, `type(document.querySelector('[name="' + arguments[0] + '"]'), arguments[1]); return true;`, [field, value]);
  await click(page, '[role="dialog"] button', "Connect");
  await waitUntil(page, `return find('[role="dialog"] h2', arguments[0]) !== undefined;`, [`Password for ${name}`]);
  await act(page, `type(document.querySelector('[role="dialog"] input[type="password"]'), arguments[0]); return true;`, [password]);
  await click(page, '[role="dialog"] button[type="submit"]', "Connect");
  await waitUntil(page, `return find('[role="dialog"] h2', "Unknown host key") !== undefined;`);
  await realClick(page, '[role="dialog"] button', "Trust and connect");
}

test("a rejected login leaves its failure in the tab and the log, with Reconnect", async (t) => {
  const sshd = await startSshd(t, { password: PASSWORD });
  const run = await startProgram(t);
  await ready(run.page);
  await connectTrusting(run.page, sshd, "Wrong login", "not-the-pw-3");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Login failed") !== undefined;`);
  await realClick(run.page, '[role="dialog"] button', "Cancel");

  // The tab says why, and offers Reconnect.
  const shown = await waitUntil(run.page, `return document.querySelector('[data-side="remote"] .not-connected .error')?.textContent;`);
  assert.match(shown, /auth|login|reject|denied|credential/i);
  assert.equal(await act(run.page, `return find('.tab button', "Wrong login (error)") !== undefined;`), true);
  await run.saveScreenshot("page-login-rejected");

  // The program log and the message log have the failure, without the password.
  const log = readFileSync(join(run.dataDir, "logs", "zav-courier.log"), "utf8");
  const line = log.split("\n").find((l) => l.includes("Wrong login") && /fail/i.test(l));
  assert.ok(line, log.split("\n").slice(-10).join("\n"));
  assert.equal(log.includes("not-the-pw-3"), false);
  await realClick(run.page, '[role="tab"]', "Message log");
  await waitUntil(run.page, `return [...document.querySelectorAll('.log-line')].some((l) => l.textContent.includes("Wrong login") && /fail/i.test(l.textContent));`);

  // Reconnect asks for the password again; the right one connects.
  await realClick(run.page, '[data-side="remote"] .not-connected button', "Reconnect");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Password for Wrong login") !== undefined;`);
  await act(run.page, `type(document.querySelector('[role="dialog"] input[type="password"]'), arguments[0]); return true;`, [PASSWORD]);
  await click(run.page, '[role="dialog"] button[type="submit"]', "Connect");
  await waitUntil(run.page, `return document.querySelector('[data-field="connection"]').textContent.startsWith("Connected");`);
});

test("the history has column headings and a search field that shows its whole placeholder", async (t) => {
  const sshd = await startSshd(t, { password: PASSWORD });
  const run = await startProgram(t);
  writeFileSync(join(run.home, "sent.txt"), "sent\n");
  await run.restart();
  await ready(run.page);
  await connectTrusting(run.page, sshd, "History site", PASSWORD);
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"]').dataset.connected === "1";`);
  await waitUntil(run.page, `${LOCAL} return names().includes("sent.txt");`);
  await realClick(run.page, '[data-side="local"] [role="row"][data-name="sent.txt"]');
  await realClick(run.page, '[data-side="local"] button.transfer');
  await realClick(run.page, '[role="tab"]', "History");
  await waitUntil(run.page, `return document.querySelector('.history-table [data-history]') !== null;`);
  assert.deepEqual(await act(run.page, `return [...document.querySelectorAll('.history-table thead th')].map((h) => h.textContent);`),
    ["Finished", "Site", "File", "Size", "Speed", "Result"]);
  // The placeholder's width in the field's own font fits the field's text box.
  const fits = await act(run.page, `
    const input = document.querySelector('[aria-label="Search history"]');
    const style = getComputedStyle(input);
    const ctx = document.createElement("canvas").getContext("2d");
    ctx.font = style.font;
    const box = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return [ctx.measureText(input.placeholder).width, box];`);
  assert.ok(fits[0] <= fits[1], `placeholder ${fits[0]}px in a box of ${fits[1]}px`);
  await run.saveScreenshot("page-history");
});

test("a folder of 25,000 entries shows its first rows in order, then its whole order", async (t) => {
  const run = await startProgram(t);
  const big = join(run.home, "big");
  mkdirSync(join(big, "zz-folder"), { recursive: true });
  for (let i = 0; i < 25000; i++) writeFileSync(join(big, `f-${i}`), "");
  writeFileSync(join(big, ".hidden-one"), "");
  await run.restart();
  await ready(run.page);
  await waitUntil(run.page, `${LOCAL} return names().includes("big");`);

  await act(run.page, `type(document.querySelector('[aria-label="Local path"]'), ""); return true;`);
  await realClick(run.page, '[aria-label="Local path"]');
  await pressKeys(run.page, big + ENTER);
  // Folders first, then the names by number; the footer counts every shown entry from the start.
  assert.deepEqual(
    await waitUntil(run.page, `${LOCAL} const n = names(); return pane.dataset.path === arguments[0] && n.length > 0 && [n.slice(0, 4), pane.querySelector(".pane-foot").textContent];`, [big], 30000),
    [["zz-folder", "f-0", "f-1", "f-2"], "25001 items (1 hidden)"],
  );
  // The whole order: the end of the list is the highest number.
  await act(run.page, `${LOCAL} const rows = pane.querySelector("[data-rows]"); rows.scrollTop = rows.scrollHeight; return true;`);
  assert.equal(await waitUntil(run.page, `${LOCAL} const n = names(); return n.includes("f-24999") && n.at(-1);`, [], 30000), "f-24999");
});
