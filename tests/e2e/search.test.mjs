// The search and auto-upload dialogs in the real program: a search of this computer from the Tools
// menu started with Enter, its results arriving and "Show in folder" moving the pane; the
// auto-upload dialog adding a folder (the folder chooser answered by the test), refusing to save a
// rule without a site, and saving one that the back end then watches.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { act, click, ready, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";

const dialog = `document.querySelector('[role="dialog"]')`;
const status = (page) => act(page, `return ${dialog}?.querySelector('[role="status"]')?.textContent ?? null;`);

// Opens the Tools menu and chooses the item whose label (after its icon) is `label`.
async function tool(page, label) {
  await click(page, "button", "Tools");
  const chosen = await waitUntil(page, `
    const b = [...document.querySelectorAll('[role="menu"] [role="menuitem"]')].find((e) => e.textContent.trim().endsWith(arguments[0]));
    if (!b || b.disabled) return false;
    b.click();
    return true;`, [label]);
  assert.ok(chosen, label);
}

async function pressEnter(page) {
  await page.call("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE007" }, { type: "keyUp", value: "\uE007" }] }],
  });
}

test("a search of this computer streams results and shows one in its folder", async (t) => {
  const run = await startProgram(t);
  const tree = join(run.home, "tree");
  mkdirSync(join(tree, "a", "deep"), { recursive: true });
  mkdirSync(join(tree, "node_modules"), { recursive: true });
  writeFileSync(join(tree, "a", "deep", "Quarterly Report.txt"), "x");
  writeFileSync(join(tree, "report-notes.md"), "x");
  writeFileSync(join(tree, "node_modules", "report.js"), "x");
  await ready(run.page);

  await tool(run.page, "Search this computer…");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Search This computer") !== undefined;`);
  // The name field has the focus; the folder field is set, then Enter starts the search.
  await act(run.page, `type(${dialog}.querySelectorAll('input')[1], arguments[0]); return true;`, [tree]);
  await act(run.page, `const e = ${dialog}.querySelector('input'); e.focus(); type(e, "REPORT"); return true;`);
  await pressEnter(run.page);
  const done = await waitUntil(run.page, `const s = ${dialog}.querySelector('[role="status"]').textContent; return s.includes("Done.") ? s : false;`);
  assert.equal(done, "2 found · Done.");
  const names = await act(run.page, `return [...${dialog}.querySelectorAll('.search-row:not(.head) [role="cell"]:first-child')].map((c) => c.title).sort();`);
  assert.deepEqual(names, ["Quarterly Report.txt", "report-notes.md"]);
  await run.saveScreenshot("search-results");

  await click(run.page, 'button[aria-label="Show Quarterly Report.txt in its folder"]');
  await waitUntil(run.page, `return document.querySelector('[role="dialog"]') === null;`);
  await waitUntil(run.page, `return document.querySelector('[data-side="local"]').dataset.path === arguments[0];`, [join(tree, "a", "deep")]);
  assert.equal(await status(run.page), null);
});

test("the auto-upload dialog refuses a rule without a site and saves a watched folder", async (t) => {
  const answers = join(tmpdir(), `zav-search-dialogs-${process.pid}`);
  t.after(() => rmSync(answers, { force: true }));
  const run = await startProgram(t, { env: { ZAV_TEST_DIALOG_ANSWERS: answers } });
  const watched = join(run.home, "watched");
  mkdirSync(watched, { recursive: true });
  writeFileSync(answers, `${JSON.stringify(watched)}\n`);
  await ready(run.page);
  const site = await run.invoke("save_profile", {
    req: {
      profile: { id: "", name: "Upload site", protocol: "sftp", host: "127.0.0.1", port: 22, username: "u", auth: { type: "password" } },
      secret: null,
      proxy_secret: null,
      jump_secret: null,
      remember: false,
    },
  });
  assert.ok(site.ok, JSON.stringify(site));
  await run.restart();
  await ready(run.page);

  await tool(run.page, "Auto-upload on save…");
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Auto-upload on save") !== undefined;`);
  assert.ok(await act(run.page, `return ${dialog}.textContent.includes("No folders yet. Choose Add folder… to start.");`));
  await click(run.page, '[role="dialog"] button', "＋ Add folder…");
  await waitUntil(run.page, `return ${dialog}.querySelector('.watch-rule') !== null;`);
  assert.equal(await act(run.page, `return ${dialog}.querySelector('.watch-rule input[readonly]').value;`), watched);
  // The first saved site is taken; without one, saving is refused.
  assert.equal(await act(run.page, `return ${dialog}.querySelector('.watch-rule select').value;`), site.value.id);
  await act(run.page, `type(${dialog}.querySelector('.watch-rule select'), ""); return true;`);
  await click(run.page, '[role="dialog"] button', "Save");
  assert.equal(
    await waitUntil(run.page, `return find('.toast .text')?.textContent;`),
    `Choose a site and a server folder starting with / for ${watched}.`,
  );

  await act(run.page, `type(${dialog}.querySelector('.watch-rule select'), arguments[0]); return true;`, [site.value.id]);
  await act(run.page, `type(${dialog}.querySelectorAll('.watch-rule input')[2], "/srv/up"); return true;`);
  await run.saveScreenshot("search-auto-upload");
  await click(run.page, '[role="dialog"] button', "Save");
  await waitUntil(run.page, `return document.querySelector('[role="dialog"]') === null;`);
  const saved = (await run.invoke("get_settings")).value.watches;
  assert.equal(saved.length, 1);
  assert.deepEqual([saved[0].localPath, saved[0].profileId, saved[0].remotePath, saved[0].enabled], [watched, site.value.id, "/srv/up", true]);
  const messages = (await run.invoke("get_logs")).value.map((r) => r.message);
  assert.ok(messages.includes(`auto-upload: watching ${watched} \u2192 /srv/up`), messages.join("\n"));
});
