// The editor window in the real program: a text file on a real sshd is opened with the file pane's
// Edit (a real click on its row and a real F4), which opens the second window. There the file is
// changed with real keys, reviewed (Ctrl+S shows the line comparison) and saved (Ctrl+S again);
// the server holds exactly the new text (SHA-256) and the main window hears "editor-saved". Then
// the file is changed on the server behind the editor's back: the next save asks "File changed on
// the server"; Cancel keeps the user's text and leaves the server's, Overwrite writes ours.
// Screenshots of the review, the conflict question and the saved editor.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { act, click, keys, ready, realClick, typeText, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";
import { connectSshdSite } from "./lib/sshd_site.mjs";

const sha256 = (text) => createHash("sha256").update(text).digest("hex");
const KEY = { Control: "\uE009", End: "\uE010", F4: "\uE034", Enter: "\uE007", Escape: "\uE00C" };


const editorText = (page) => act(page, `return document.querySelector('.file-editor:not([hidden]) .cm-content')?.cmView?.view?.state.doc.toString() ?? [...document.querySelectorAll('.file-editor:not([hidden]) .cm-line')].map((l) => l.textContent).join("\\n");`);

async function shot(page, name) {
  await page.executeAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  const png = await page.screenshot();
  const { mkdirSync } = await import("node:fs");
  const dir = process.env.ZAV_E2E_ARTEFACTS ?? tmpdir();
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `${name}.png`), png);
}

test("a remote text file edited, reviewed and saved, and a change on the server asked about", async (t) => {
  const sshd = await startSshd(t);
  const server = mkdtempSync(join(tmpdir(), "zav-e2e-editor-"));
  t.after(() => rmSync(server, { recursive: true, force: true }));
  const file = join(server, "notes.txt");
  writeFileSync(file, "line one\nline two\nline three\n");
  writeFileSync(join(server, "tool.js"), "const answer = 42;\n");

  const run = await startProgram(t);
  await ready(run.page);
  await connectSshdSite(run.page, sshd, "Editor site", server);
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"] [role="row"][data-name="notes.txt"]') !== null;`);
  const main = await run.page.call("GET", "/window");

  // Edit (F4) on the row: the editor window opens with its own view of the same page.
  await realClick(run.page, '[data-side="remote"] [role="row"][data-name="notes.txt"]');
  await keys(run.page, KEY.F4);
  let handles = [];
  for (let i = 0; i < 200 && handles.length < 2; i++) {
    handles = await run.page.call("GET", "/window/handles");
    if (handles.length < 2) await new Promise((r) => setTimeout(r, 50));
  }
  const editor = handles.find((h) => h !== main);
  assert.ok(editor, JSON.stringify(handles));
  await run.page.call("POST", "/window", { handle: editor });
  await run.page.waitForPage();
  const page = run.page;
  await waitUntil(page, `return document.querySelector('[role="tablist"][aria-label="Open files"] [role="tab"]')?.textContent.includes("notes.txt");`);
  await waitUntil(page, `return document.querySelector('.cm-content') !== null && !document.querySelector('[aria-label="Loading file"]');`);
  assert.equal(await page.execute("return location.origin;"), "zav://localhost");
  assert.equal(await act(page, `return [...document.querySelectorAll('.cm-line')].map((l) => l.textContent).join("\\n");`), "line one\nline two\nline three\n");
  assert.equal(await act(page, `return find('.editor-status span', 'Plain text') !== undefined && find('.editor-state').textContent;`), "Saved");

  // Real typing at the end of the file: the tab and the status bar say unsaved.
  await realClick(page, ".cm-content");
  await keys(page, [KEY.Control, KEY.End]);
  await typeText(page, "line four");
  await waitUntil(page, `return document.querySelector('[aria-label="Unsaved changes"]') !== null && find('.editor-state').textContent === "Unsaved changes";`);
  assert.equal(await page.execute("return document.title;"), "notes.txt • – ZAV Courier Editor");

  // Ctrl+S reviews: the added line, nothing written yet.
  await keys(page, [KEY.Control, "s"]);
  await waitUntil(page, `return document.querySelector('.review-rows') !== null;`);
  const rows = await act(page, `return [...document.querySelectorAll('.review-row')].map((r) => r.textContent);`);
  assert.deepEqual(rows, ["  line one", "  line two", "  line three", "+ line four", "- "]);
  assert.match(await act(page, `return document.querySelector('.review-summary').textContent;`), /Review changes before saving \+1 −1 lines · nothing is written until you choose Confirm save/);
  assert.equal(readFileSync(file, "utf8"), "line one\nline two\nline three\n");
  await shot(page, "editor-1-review");

  // Ctrl+S again writes; the server holds the text.
  await keys(page, [KEY.Control, "s"]);
  await waitUntil(page, `return find('.toast .text', 'Saved notes.txt') !== undefined;`);
  const saved = "line one\nline two\nline three\nline four";
  assert.equal(sha256(readFileSync(file)), sha256(saved));
  assert.equal(await act(page, `return find('.editor-state').textContent;`), "Saved");

  // Someone changes the file on the server; our next save is asked about.
  writeFileSync(file, "their text\n");
  const later = new Date(Date.now() + 120_000);
  utimesSync(file, later, later);
  await realClick(page, ".cm-content");
  await keys(page, [KEY.Control, KEY.End]);
  await typeText(page, "\nline five");
  await keys(page, [KEY.Control, "s"]);
  await waitUntil(page, `return document.querySelector('.review-rows') !== null;`);
  await keys(page, [KEY.Control, "s"]);
  await waitUntil(page, `return find('[role="dialog"]')?.getAttribute('aria-label') === "File changed on the server";`);
  assert.match(await act(page, `return document.querySelector('[role="dialog"]').textContent;`), /notes\.txt was changed by someone else after you opened it\./);
  await shot(page, "editor-2-conflict");
  await realClick(page, '[role="dialog"] button', "Cancel");
  await waitUntil(page, `return !document.querySelector('[role="dialog"]') && document.querySelector('.review-rows') === null;`);
  assert.equal(readFileSync(file, "utf8"), "their text\n");
  const ours = `${saved}\nline five`;
  assert.equal(await act(page, `return [...document.querySelectorAll('.cm-line')].map((l) => l.textContent).join("\\n");`), ours);

  // Again, and this time Overwrite: ours is written without the expected version.
  await keys(page, [KEY.Control, "s"]);
  await waitUntil(page, `return document.querySelector('.review-rows') !== null;`);
  await click(page, "button", "Confirm save");
  await waitUntil(page, `return find('[role="dialog"]')?.getAttribute('aria-label') === "File changed on the server";`);
  await realClick(page, '[role="dialog"] button', "Overwrite");
  await waitUntil(page, `return document.querySelectorAll('.toast .text').length > 0 && [...document.querySelectorAll('.toast .text')].filter((e) => e.textContent === 'Saved notes.txt').length >= 1 && find('.editor-state').textContent === "Saved";`);
  assert.equal(sha256(readFileSync(file)), sha256(ours));
  await shot(page, "editor-3-saved");

  // The main window heard of both saves, for the tab and side the file came from.
  await run.page.call("POST", "/window", { handle: main });
  const heard = await run.events("editor-saved");
  assert.equal(heard.length, 2);
  assert.equal(heard[0].side, "remote");

  // open_editor with no targets while the window is open: it is told ("editor-open") and takes nothing.
  await run.page.call("POST", "/window", { handle: editor });
  await act(page, `
    window.__heard = [];
    const deliver = window.__zavEmit;
    window.__zavEmit = (event, payload) => { window.__heard.push(event); deliver(event, payload); };
    return true;`);
  await run.page.call("POST", "/window", { handle: main });
  assert.deepEqual(await run.invoke("open_editor", { targets: [] }), { ok: true, value: null });
  await run.page.call("POST", "/window", { handle: editor });
  await waitUntil(page, `return window.__heard.includes("editor-open");`);
  assert.equal(await act(page, `return document.querySelectorAll('[role="tab"]').length;`), 1);
  await run.page.call("POST", "/window", { handle: main });

  // Edit on another file, then on the open one again: the open window takes them ("editor-open");
  // the second file gets a tab of its own with its language, the first is selected, not doubled.
  await realClick(run.page, '[data-side="remote"] [role="row"][data-name="tool.js"]');
  await keys(run.page, KEY.F4);
  await run.page.call("POST", "/window", { handle: editor });
  await waitUntil(page, `return document.querySelectorAll('[role="tab"]').length === 2 && find('[role="tab"][aria-selected="true"]')?.textContent.includes("tool.js");`);
  await waitUntil(page, `return find('.file-editor:not([hidden]) .editor-status span', 'JavaScript') !== undefined;`);
  await run.page.call("POST", "/window", { handle: main });
  await realClick(run.page, '[data-side="remote"] [role="row"][data-name="notes.txt"]');
  await keys(run.page, KEY.F4);
  await run.page.call("POST", "/window", { handle: editor });
  await waitUntil(page, `return find('[role="tab"][aria-selected="true"]')?.textContent.includes("notes.txt");`);
  assert.equal(await act(page, `return document.querySelectorAll('[role="tab"]').length;`), 2);

  // Both files changed; the main window's close reaches this page as "app-quit-requested" (as the
  // shell delivers it): one question names both, and Cancel keeps both windows.
  await realClick(page, ".file-editor:not([hidden]) .cm-content");
  await typeText(page, "x");
  await realClick(page, '[role="tab"]', "tool.js");
  await realClick(page, ".file-editor:not([hidden]) .cm-content");
  await typeText(page, "y");
  await waitUntil(page, `return document.querySelectorAll('[aria-label="Unsaved changes"]').length === 2;`);
  await act(page, `window.__zavEmit("app-quit-requested", "null"); return true;`);
  await waitUntil(page, `return find('[role="dialog"]')?.getAttribute('aria-label') === "Unsaved changes";`);
  assert.equal(
    await act(page, `return [...document.querySelectorAll('[role="dialog"] p')].map((p) => p.textContent).join("|");`),
    "2 files have unsaved changes:\nnotes.txt, tool.js|Close without saving them?",
  );
  await shot(page, "editor-4-quit-question");
  await realClick(page, '[role="dialog"] button', "Cancel");
  await waitUntil(page, `return !document.querySelector('[role="dialog"]');`);
  assert.equal((await run.page.call("GET", "/window/handles")).length, 2);

  // Ctrl+W closes the selected tab, asking first.
  await keys(page, [KEY.Control, "w"]);
  await waitUntil(page, `return find('[role="dialog"] p')?.textContent === "Close tool.js without saving your changes?";`);
  await realClick(page, '[role="dialog"] button', "Discard changes");
  await waitUntil(page, `return document.querySelectorAll('[role="tab"]').length === 1;`);
  assert.equal(await page.execute("return document.title;"), "notes.txt • – ZAV Courier Editor");
});
