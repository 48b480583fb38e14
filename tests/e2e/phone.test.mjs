// The phone layout, seen through a phone's user agent (the automation build reports the agent of
// ZAV_TEST_USER_AGENT), with real input: the header and the bottom navigation, 48-pixel rows with
// tiles and a second line, the menu sheet with its items, a tap that opens a folder or picks a file,
// a row's actions sheet, a pane shown alone and both again, and the transfer strip of an upload to
// a real sshd, paused and cancelled from the strip; and the editor shown inside the main window, a
// remote file edited, reviewed, saved (SHA-256 on the server) and left with its close button.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, openSync, closeSync, ftruncateSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { act, centreOf, click, keys, pressKeys, ready, realClick, typeText, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";

const PHONE = { ZAV_TEST_USER_AGENT: "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/605.1.15 (KHTML, like Gecko)" };
const LOCAL = `const pane = document.querySelector('[data-side="local"]');
  const names = () => [...pane.querySelectorAll('[role="row"][data-name]')].map((r) => r.dataset.name);
  const row = (name) => pane.querySelector('[role="row"][data-name="' + CSS.escape(name) + '"]');`;
const ESCAPE = "\uE00C";
// A key-file site on the sshd, made from the header's "Sites" and connected with its key trusted.
async function connectPhoneSite(page, sshd) {
  await realClick(page, ".phone-header button", "Sites");
  await click(page, "button", "New site");
  for (const [key, value] of Object.entries({ name: "Phone site", host: "127.0.0.1", port: String(sshd.port), username: sshd.user, auth: "key_file", keyPath: sshd.userKey }))
    await act(page, `type(document.querySelector('[name="' + arguments[0] + '"]'), arguments[1]); return true;`, [key, value]);
  await click(page, '[role="dialog"] button', "Connect");
  await click(page, '[role="dialog"] button', "Trust and connect");
}
const menuItems = `return [...document.querySelectorAll('[role="menu"] > *')].map((e) => e.tagName === "HR" ? "-" : e.textContent.trim());`;

test("the phone layout: header, sections, 48-pixel rows, the menu sheet, taps and a pane alone", async (t) => {
  const run = await startProgram(t, { env: PHONE });
  mkdirSync(join(run.home, "photos"));
  writeFileSync(join(run.home, "photos", "beach.jpg"), "x");
  writeFileSync(join(run.home, "notes.md"), "12345");
  await run.restart();
  await ready(run.page);
  await waitUntil(run.page, `${LOCAL} return names().includes("notes.md");`);

  assert.equal(await act(run.page, `return document.documentElement.classList.contains("mobile");`), true);
  // The header, and no desktop toolbar or status bar.
  assert.deepEqual(
    await act(run.page, `return [...document.querySelectorAll(".phone-header > *")].map((e) => e.getAttribute("aria-label") || e.textContent.trim()).filter(Boolean);`),
    ["Menu", "ZAV Courier", "Sites", "Showing both panes", "Settings"],
  );
  assert.equal(await act(run.page, `return document.querySelector(".status-bar") === null && find("button", "Site Manager") === undefined;`), true);
  assert.deepEqual(
    await act(run.page, `return [...document.querySelectorAll('nav[aria-label="Sections"] button')].map((b) => b.textContent.trim() + (b.getAttribute("aria-current") ? "*" : ""));`),
    ["Home*", "Bookmarks", "History", "Settings", "More"],
  );
  // The local pane is this phone; rows are 48 pixels with a tile and a second line.
  assert.equal(await act(run.page, `${LOCAL} return pane.querySelector(".phone-head .title").textContent;`), "This phone");
  assert.deepEqual(
    await act(run.page, `${LOCAL} const r = row("notes.md"); return [r.getBoundingClientRect().height, r.querySelector(".tile").dataset.icon, r.querySelector(".lines .muted").textContent.split(" • ")[0]];`),
    [48, "documentTile", "5 B"],
  );
  assert.equal(await act(run.page, `${LOCAL} return row("photos").querySelector(".tile").dataset.icon;`), "folder");
  await run.saveScreenshot("phone-files");

  // The menu sheet: the sections, then the tools without the terminal and auto-upload, then Settings.
  await realClick(run.page, 'button[aria-label="Menu"]');
  await waitUntil(run.page, `return document.querySelector('.context-menu.sheet[role="menu"]') !== null;`);
  assert.deepEqual(await act(run.page, menuItems), [
    "Sites", "AI assistant", "Transfer history", "Log", "-",
    "Compare & sync folders…", "Scheduled jobs…", "ZAV Safe Net…", "Search this site…", "Search this phone…", "-", "Settings",
  ]);
  await run.saveScreenshot("phone-menu-sheet");
  await pressKeys(run.page, ESCAPE);
  await waitUntil(run.page, `return document.querySelector('[role="menu"]') === null;`);
  // "Log" from the sheet shows the message log, and "More" is then the current section.
  await realClick(run.page, 'nav[aria-label="Sections"] button', "More");
  await realClick(run.page, '[role="menuitem"]', "Log");
  await waitUntil(run.page, `return document.querySelector('.phone-view').dataset.view === "log";`);
  assert.equal(await act(run.page, `return find('nav[aria-label="Sections"] button', "More").getAttribute("aria-current");`), "page");
  await realClick(run.page, 'nav[aria-label="Sections"] button', "Home");
  await waitUntil(run.page, `${LOCAL} return pane !== null && names().includes("notes.md");`);

  // A tap on a file picks it (and a second tap puts it back); a tap on a folder opens it.
  await realClick(run.page, '[data-side="local"] [role="row"][data-name="notes.md"]');
  await waitUntil(run.page, `${LOCAL} return row("notes.md").getAttribute("aria-selected") === "true";`);
  await realClick(run.page, '[data-side="local"] [role="row"][data-name="notes.md"]');
  await waitUntil(run.page, `${LOCAL} return row("notes.md").getAttribute("aria-selected") === "false";`);
  // A row's actions button picks only that row and opens its menu as a sheet, with the phone's words.
  await realClick(run.page, '[data-side="local"] button[aria-label="Actions for notes.md"]');
  await waitUntil(run.page, `return document.querySelector('.context-menu.sheet') !== null;`);
  const items = await act(run.page, menuItems);
  assert.ok(items.includes("Delete…") && items.includes("Preview") && items.includes("Upload"), items.join("|"));
  assert.equal(await act(run.page, `${LOCAL} return row("notes.md").getAttribute("aria-selected");`), "true");
  await pressKeys(run.page, ESCAPE);
  await waitUntil(run.page, `return document.querySelector('[role="menu"]') === null;`);
  // A press held 450 ms on a row picks it and opens the menu; the click that ends it is no tap.
  const at = await centreOf(run.page, '[data-side="local"] [role="row"][data-name="notes.md"]');
  await run.page.call("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
      { type: "pointerMove", x: at[0], y: at[1], duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pause", duration: 700 }, { type: "pointerUp", button: 0 },
    ] }],
  });
  await run.page.call("DELETE", "/actions");
  await waitUntil(run.page, `return document.querySelector('.context-menu.sheet') !== null;`);
  assert.equal(await act(run.page, `${LOCAL} return row("notes.md").getAttribute("aria-selected");`), "true");
  await run.saveScreenshot("phone-row-sheet");
  await pressKeys(run.page, ESCAPE);
  await waitUntil(run.page, `return document.querySelector('[role="menu"]') === null;`);
  await realClick(run.page, '[data-side="local"] [role="row"][data-name="photos"]');
  await waitUntil(run.page, `${LOCAL} return names().join(",") === "beach.jpg";`);
  assert.equal(await act(run.page, `${LOCAL} return row("beach.jpg").querySelector(".tile").dataset.icon;`), "imageTile");

  // The head shows a pane alone; the header's panes button shows both again.
  await realClick(run.page, 'button[aria-label="Local folder, expand"]');
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"]') === null && document.querySelector('button[aria-label="Local folder, shrink"]') !== null;`);
  assert.equal(await act(run.page, `return document.querySelector('.phone-header button[aria-label="Show both panes"]').getAttribute("aria-pressed");`), "false");
  await realClick(run.page, '.phone-header button[aria-label="Show both panes"]');
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"]') !== null && document.querySelector('button[aria-label="Showing both panes"][aria-pressed="true"]') !== null;`);
  assert.deepEqual(
    await act(run.page, `const c = document.querySelector('[data-field="connection-strip"]'); return [c.querySelector(".title").textContent, c.querySelector(".muted").textContent, c.querySelector("button").textContent];`),
    ["Not connected", "Pick a site under Bookmarks", "Sites"],
  );
});

test("the phone's transfer strip follows an upload and pauses and cancels it", async (t) => {
  const sshd = await startSshd(t);
  const run = await startProgram(t, { env: PHONE });
  // A large sparse file: its upload runs long enough to be paused from the strip.
  const fd = openSync(join(run.home, "big.bin"), "w");
  ftruncateSync(fd, 4 * 1024 * 1024 * 1024);
  closeSync(fd);
  await run.restart();
  await ready(run.page);

  await connectPhoneSite(run.page, sshd);
  await waitUntil(run.page, `const c = document.querySelector('[data-field="connection-strip"]'); return c && c.querySelector(".title").textContent === "Phone site" && c.querySelector("button").textContent === "Disconnect";`);
  assert.match(await act(run.page, `return document.querySelector('[data-field="connection-strip"] .muted').textContent;`), /^Connected · 127\.0\.0\.1$/);
  assert.equal(await act(run.page, `return find('.open-sites button', "Phone site") !== undefined;`), true);
  await waitUntil(run.page, `${LOCAL} return names().includes("big.bin");`);

  // Pick the file with a tap, then the transfer button between the panes.
  await realClick(run.page, '[data-side="local"] [role="row"][data-name="big.bin"]');
  await realClick(run.page, 'button[aria-label="Transfer the selected files to the other side"]');
  await waitUntil(run.page, `return find(".strip-job .lines > span")?.textContent.startsWith("Uploading: big.bin") === true;`, [], 20000);
  assert.match(await act(run.page, `return document.querySelector(".strip-head").textContent;`), /Transfer Queue\s*1 task/);
  await run.saveScreenshot("phone-transfer-strip");
  await realClick(run.page, ".strip-job button", "Pause");
  await waitUntil(run.page, `return find(".strip-job .lines > span")?.textContent.startsWith("Paused: big.bin") === true;`);
  assert.equal(await act(run.page, `return find(".strip-job button", "Resume") !== undefined;`), true);
  await realClick(run.page, ".strip-job button", "Cancel");
  await waitUntil(run.page, `return document.querySelector(".transfer-strip") === null;`);
  // The History section holds the cancelled job in its successful list.
  await realClick(run.page, 'nav[aria-label="Sections"] button', "History");
  await waitUntil(run.page, `return find('[role="tab"], button', "Successful transfers (1)") !== undefined;`);
});

test("the phone's editor: a dialog in the main window, a remote file saved, and its close button", async (t) => {
  const sshd = await startSshd(t);
  const file = join(sshd.dir, "home", "notes.txt");
  writeFileSync(file, "line one\nline two\n");
  const run = await startProgram(t, { env: PHONE });
  await ready(run.page);
  await connectPhoneSite(run.page, sshd);
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"] [role="row"][data-name="notes.txt"]') !== null;`, [], 20000);

  // The row's actions sheet names the item without a key; choosing it opens the editor here.
  await realClick(run.page, '[data-side="remote"] button[aria-label="Actions for notes.txt"]');
  await waitUntil(run.page, `return document.querySelector('.context-menu.sheet') !== null;`);
  assert.ok((await act(run.page, menuItems)).includes("Edit"));
  await realClick(run.page, '[role="menuitem"]', "Edit");
  const editor = `document.querySelector('[role="dialog"][aria-label="Editor"]')`;
  await waitUntil(run.page, `const e = ${editor}; return e !== null && e.querySelector('.cm-content') !== null && !e.querySelector('[aria-label="Loading file"]');`);
  assert.deepEqual((await run.page.call("GET", "/window/handles")).length, 1);
  assert.deepEqual(
    await act(run.page, `return [...${editor}.querySelectorAll('[aria-label="Open files"] > *')].map((e) => e.getAttribute("aria-label") || e.textContent.trim());`),
    ["Close editor", "notes.txt"],
  );
  assert.equal(await act(run.page, `return [...${editor}.querySelectorAll('.cm-line')].map((l) => l.textContent).join("\\n");`), "line one\nline two\n");

  // Typed, reviewed with the toolbar's buttons, saved.
  await realClick(run.page, ".cm-content");
  await keys(run.page, ["\uE009", "\uE010"]);
  await typeText(run.page, "line three");
  await realClick(run.page, "button", "Save…");
  await waitUntil(run.page, `return document.querySelector('.review-rows') !== null;`);
  assert.deepEqual(await act(run.page, `return [...document.querySelectorAll('.review-row')].map((r) => r.textContent);`), ["  line one", "  line two", "+ line three", "- "]);
  await run.saveScreenshot("phone-editor-review");
  await realClick(run.page, "button", "Confirm save");
  await waitUntil(run.page, `return find('.toast .text', 'Saved notes.txt') !== undefined && find('.editor-state').textContent === "Saved";`);
  const saved = "line one\nline two\nline three";
  assert.equal(createHash("sha256").update(readFileSync(file)).digest("hex"), createHash("sha256").update(saved).digest("hex"));
  // The page told itself, as the main window: the pane the file came from is reloaded.
  const heard = await run.events("editor-saved");
  assert.equal(heard.length, 1);
  assert.equal(heard[0].side, "remote");

  // Changed again, then the close button: it asks; Cancel stays, Discard changes leaves the editor.
  await realClick(run.page, ".cm-content");
  await typeText(run.page, "!");
  await waitUntil(run.page, `return ${editor}.querySelector('[aria-label="Unsaved changes"]') !== null;`);
  await realClick(run.page, 'button[aria-label="Close editor"]');
  const question = `document.querySelector('[role="dialog"][aria-label="Unsaved changes"]')`;
  await waitUntil(run.page, `return ${question} !== null;`);
  assert.match(await act(run.page, `return ${question}.textContent;`), /notes\.txt has unsaved changes\. Close without saving\?/);
  await run.saveScreenshot("phone-editor-close-question");
  await realClick(run.page, '[role="dialog"][aria-label="Unsaved changes"] button', "Cancel");
  await waitUntil(run.page, `return ${question} === null && ${editor} !== null;`);
  await realClick(run.page, 'button[aria-label="Close editor"]');
  await realClick(run.page, '[role="dialog"][aria-label="Unsaved changes"] button', "Discard changes");
  await waitUntil(run.page, `return ${editor} === null && document.querySelector('[data-side="remote"] [role="row"][data-name="notes.txt"]') !== null;`);
  assert.equal(readFileSync(file, "utf8"), saved);
});
