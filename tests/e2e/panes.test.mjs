// The file panes in the real program against a real sshd (password logins) and a real local folder:
// a site added in the Site Manager, connecting (unknown host key → trust dialog; a wrong password →
// the password dialog again, then the right one), browsing both panes with the keyboard and the
// breadcrumbs, a folder uploaded and a file downloaded through the queue (SHA-256 checked on the
// other side), a file dragged between the panes, a new folder, a rename, and a delete through the
// danger dialog; a local name that is not UTF-8 listed and marked. Each flow keeps a screenshot.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { act as pageAct, actAgainIfLost, click, CONTROL, enterInField, keys, ready, typeText, waitUntil as pageWaitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";

const PASSWORD = "right-pw-7";

// Helpers of these flows on top of the common ones: a pane by side, a row by name, the listed
// names, a key press on an element, the open dialog.
const PANE_HELPERS = `
  const pane = (side) => document.querySelector('[data-side="' + side + '"]');
  const row = (side, name) => pane(side).querySelector('[role="row"][data-name="' + CSS.escape(name) + '"]');
  const names = (side) => [...pane(side).querySelectorAll('[role="row"][data-name]')].map((r) => r.dataset.name);
  const key = (el, k, extra = {}) => el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...extra }));
  const dialog = () => document.querySelector('[role="dialog"]');
  const dialogOf = (title) => [...document.querySelectorAll('[role="dialog"]')].find((d) => d.querySelector("h2")?.textContent.trim() === title);`;

const act = (page, body, args = []) => pageAct(page, `${PANE_HELPERS}\n${body}`, args);
const actAgain = (page, body, args = []) => actAgainIfLost(page, `${PANE_HELPERS}\n${body}`, args);
const waitUntil = (page, body, args = [], ms) => pageWaitUntil(page, `${PANE_HELPERS}\n${body}`, args, ms);
const dialogTitle = (page, title) => waitUntil(page, `return find('[role="dialog"] h2', arguments[0]) !== undefined;`, [title]);
// Types a name into the dialog with this title by real key presses (all of the field's text
// selected first) and, once the page holds it, presses its OK. A value set by script and its input
// event sent by hand were undone now and then under load by a render that came in between, right
// after the dialog opened; keys go through the web view's own input handling.
// A wait that fails says what the field held right after typing and what the dialogs hold now.
async function nameInDialog(page, title, name) {
  await actAgain(page, `dialogOf(arguments[0]).querySelector("input").focus(); return true;`, [title]);
  await keys(page, [CONTROL, "a"]);
  await typeText(page, name);
  const typed = await act(page, `return dialogOf(arguments[0]).querySelector("input").value;`, [title]);
  try {
    await waitUntil(page, `const d = dialogOf(arguments[0]); return d.querySelector("input").value === arguments[1] && !d.querySelector('button[type="submit"]').disabled;`, [title, name]);
  } catch (err) {
    const now = await act(page, `return [...document.querySelectorAll('[role="dialog"]')].map((d) => [d.querySelector("h2")?.textContent.trim(), d.querySelector("input")?.value]);`);
    throw new Error(`${err.message}\nright after typing the field held ${JSON.stringify(typed)}; the dialogs now: ${JSON.stringify(now)}`);
  }
  await actAgain(page, `dialogOf(arguments[0])?.querySelector('button[type="submit"]').click(); return true;`, [title]);
}
const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

// A new site in the Site Manager, its fields typed in this order (a field that appears only after
// another, such as the key path, comes after it), then Connect.
async function connectNewSite(page, fields) {
  await click(page, "button", "Site Manager");
  await click(page, "button", "New site");
  for (const [name, value] of Object.entries(fields))
    await act(page, `type(document.querySelector('[name="' + arguments[0] + '"]'), arguments[1]); return true;`, [name, value]);
  await click(page, '[role="dialog"] button', "Connect");
}

// Every job of the queue has ended; the answer is the list.
async function queueDone(run, count) {
  for (let i = 0; i < 400; i++) {
    const jobs = (await run.invoke("queue_list")).value;
    const top = jobs.filter((j) => !j.parent_id);
    if (top.length >= count && jobs.every((j) => ["completed", "failed", "cancelled"].includes(j.state))) return jobs;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("the queue did not finish");
}

test("site pane: trust the host key, log in after a wrong password, move files both ways and change them", async (t) => {
  const sshd = await startSshd(t, { password: PASSWORD });
  const server = mkdtempSync(join(tmpdir(), "zav-e2e-server-"));
  t.after(() => rmSync(server, { recursive: true, force: true }));
  const report = randomBytes(300_000);
  writeFileSync(join(server, "report.bin"), report);
  mkdirSync(join(server, "old"));
  writeFileSync(join(server, "old", "x.txt"), "x");

  const run = await startProgram(t);
  const upload = join(run.home, "photos");
  mkdirSync(join(upload, "2026"), { recursive: true });
  writeFileSync(join(upload, "a.bin"), randomBytes(200_000));
  writeFileSync(join(upload, "2026", "b.txt"), "second file\n");
  writeFileSync(join(run.home, "drag-me.txt"), "dragged across\n");
  await run.restart();
  await ready(run.page);
  await waitUntil(run.page, `return row("local", "photos") !== null;`);

  // The site, saved with a password login and no password.
  await connectNewSite(run.page, { name: "Test server", host: "127.0.0.1", port: String(sshd.port), username: sshd.user });

  // No password saved: the program asks for one before it reaches the server; a wrong one first.
  await dialogTitle(run.page, "Password for Test server");
  assert.equal(await act(run.page, `return dialog().querySelector("p").textContent;`), `Enter the password for ${sshd.user}@127.0.0.1.`);
  assert.equal(await act(run.page, `return find('[role="dialog"] button', "Connect").disabled;`), true);
  await act(run.page, `type(dialog().querySelector('input[type="password"]'), "wrong"); return true;`);
  await click(run.page, '[role="dialog"] button[type="submit"]', "Connect");

  // Unknown host key: the trust dialog shows the server's key.
  await dialogTitle(run.page, "Unknown host key");
  const shown = await act(run.page, `return { text: dialog().textContent, fingerprint: dialog().querySelector('[data-field="fingerprint"]').textContent, algorithm: dialog().querySelector('[data-field="algorithm"]').textContent };`);
  assert.equal(shown.fingerprint, sshd.hostKeyFingerprint);
  assert.equal(shown.algorithm, "ssh-ed25519");
  assert.match(shown.text, new RegExp(`This is the first time you are connecting to 127\\.0\\.0\\.1:${sshd.port}\\. ZAV Courier cannot confirm`));
  assert.equal(await act(run.page, `return document.activeElement.textContent;`), "Trust and connect");
  await run.saveScreenshot("panes-1-host-key");
  await click(run.page, '[role="dialog"] button', "Trust and connect");

  // The key is trusted and the wrong password refused: asked again.
  await dialogTitle(run.page, "Login failed");
  assert.equal(
    await act(run.page, `return dialog().querySelector("p").textContent;`),
    `The server rejected the credentials for ${sshd.user}@127.0.0.1. Enter the password again.`,
  );
  await act(run.page, `type(dialog().querySelector('input[type="password"]'), arguments[0]); return true;`, [PASSWORD]);
  await run.saveScreenshot("panes-2-login-failed");
  await click(run.page, '[role="dialog"] button[type="submit"]', "Connect");
  await waitUntil(run.page, `return document.querySelector('[data-field="connection"]').textContent.startsWith("Connected");`);
  const known = (await run.invoke("list_known_hosts")).value;
  assert.deepEqual(known.map((k) => [k.port, k.fingerprint]), [[sshd.port, sshd.hostKeyFingerprint]]);

  // Browse the site: the path field to the server's folder, Enter on a folder, Backspace back.
  await enterInField(run.page, `document.querySelector('[data-side="remote"] input[aria-label="Remote path"]')`, server);
  await waitUntil(run.page, `return row("remote", "report.bin") !== null && row("remote", "old") !== null;`);
  await act(run.page, `
    const rows = pane("remote").querySelector("[data-rows]");
    rows.focus();
    key(rows, "Home");
    return true;`);
  await waitUntil(run.page, `return row("remote", "old").classList.contains("cursor");`);
  await act(run.page, `key(pane("remote").querySelector("[data-rows]"), "Enter"); return true;`);
  await waitUntil(run.page, `return names("remote").join() === "x.txt";`);
  const crumbs = await act(run.page, `return [...pane("remote").querySelectorAll('[aria-label="Breadcrumbs"] button')].map((b) => b.textContent);`);
  assert.equal(crumbs.at(-1), "old");
  assert.equal(crumbs[0], "/");
  await act(run.page, `key(pane("remote").querySelector("[data-rows]"), "Backspace"); return true;`);
  await waitUntil(run.page, `return row("remote", "report.bin") !== null;`);
  // Tab moves from one pane's rows to the other's.
  assert.equal(await act(run.page, `
    key(pane("remote").querySelector("[data-rows]"), "Tab");
    return document.activeElement === pane("local").querySelector("[data-rows]");`), true);

  // Upload a folder: select it on this computer's pane and press Upload.
  await click(run.page, '[data-side="local"] [role="row"]', undefined); // focus the rows (selects the first)
  await act(run.page, `row("local", "photos").click(); return true;`);
  assert.equal(await act(run.page, `return pane("local").querySelector(".pane-foot").textContent;`), "1 selected");
  await click(run.page, '[data-side="local"] button.transfer', "Upload");
  // Download a file: double-click it on the site pane.
  await act(run.page, `row("remote", "report.bin").dispatchEvent(new MouseEvent("dblclick", { bubbles: true })); return true;`);
  const jobs = await queueDone(run, 2);
  assert.deepEqual(jobs.filter((j) => j.state !== "completed"), []);
  await waitUntil(run.page, `return row("remote", "photos") !== null && row("local", "report.bin") !== null;`);
  await waitUntil(run.page, `return document.querySelector(".status-bar").textContent.includes("0 active · 0 waiting");`);
  await run.saveScreenshot("panes-3-transferred");
  for (const file of ["a.bin", join("2026", "b.txt")]) assert.equal(sha256(join(server, "photos", file)), sha256(join(upload, file)), file);
  assert.equal(sha256(join(run.home, "report.bin")), createHash("sha256").update(report).digest("hex"));

  // Downloading it again onto a changed copy: the conflict dialog; Overwrite replaces the copy.
  writeFileSync(join(run.home, "report.bin"), "changed here");
  await act(run.page, `row("remote", "report.bin").dispatchEvent(new MouseEvent("dblclick", { bubbles: true })); return true;`);
  await dialogTitle(run.page, "File already exists");
  assert.match(await act(run.page, `return dialog().querySelector(".body p").textContent;`), /^The local folder already has report\.bin\.$/);
  assert.equal(await act(run.page, `return dialog().querySelector('input[type="radio"]:checked').value;`), "overwrite_if_newer");
  await run.saveScreenshot("panes-3b-conflict");
  await act(run.page, `dialog().querySelector('input[value="overwrite"]').click(); return true;`);
  await click(run.page, '[role="dialog"] button', "Continue");
  await queueDone(run, 3);
  assert.equal(sha256(join(run.home, "report.bin")), createHash("sha256").update(report).digest("hex"));

  // Drag a file from this computer's pane onto the site's "old" folder: an upload into it.
  const centre = (side, name) =>
    act(run.page, `const r = row(arguments[0], arguments[1]).getBoundingClientRect(); return [Math.round(r.left + 40), Math.round(r.top + r.height / 2)];`, [side, name]);
  // A real pointer drag (WebDriver actions) from one row onto another.
  const dragRow = async (fromSide, fromName, toSide, toName) => {
    const [fromX, fromY] = await centre(fromSide, fromName);
    const [toX, toY] = await centre(toSide, toName);
    await run.page.call("POST", "/actions", {
      actions: [{
        type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", x: fromX, y: fromY, duration: 0 },
          { type: "pointerDown", button: 0 },
          { type: "pointerMove", x: fromX + 20, y: fromY, duration: 50 },
          { type: "pointerMove", x: toX, y: toY, duration: 100 },
          { type: "pause", duration: 100 },
          { type: "pointerUp", button: 0 },
        ],
      }],
    });
  };
  await dragRow("local", "drag-me.txt", "remote", "old");
  await queueDone(run, 4);
  assert.equal(readFileSync(join(server, "old", "drag-me.txt"), "utf8"), "dragged across\n");

  // A new folder on the site, then a rename with F2.
  await click(run.page, '[data-side="remote"] button[aria-label="New folder"]');
  await dialogTitle(run.page, "New folder");
  await nameInDialog(run.page, "New folder", "fresh");
  await waitUntil(run.page, `return row("remote", "fresh") !== null;`);
  assert.ok(existsSync(join(server, "fresh")));
  await act(run.page, `row("remote", "report.bin").click(); key(pane("remote").querySelector("[data-rows]"), "F2"); return true;`);
  await dialogTitle(run.page, "Rename");
  assert.equal(await act(run.page, `return dialog().querySelector("label").firstChild.textContent;`), "New name for “report.bin”");
  await nameInDialog(run.page, "Rename", "report-2026.bin");
  await waitUntil(run.page, `return row("remote", "report-2026.bin") !== null && row("remote", "report.bin") === null;`);
  assert.ok(existsSync(join(server, "report-2026.bin")));

  const menuOn = (name) => act(run.page, `
    const r = row("remote", arguments[0]);
    const box = r.getBoundingClientRect();
    r.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: box.left + 30, clientY: box.top + 10 }));
    return true;`, [name]);

  // Permissions of the renamed file: from 644 to 600 by the number field.
  await menuOn("report-2026.bin");
  await click(run.page, '[role="menu"] button', "Permissions…");
  await dialogTitle(run.page, "Permissions of report-2026.bin");
  assert.equal(await act(run.page, `return dialog().querySelector('[name="mode"]').value;`), "644");
  await act(run.page, `type(dialog().querySelector('[name="mode"]'), "600"); return true;`);
  assert.equal(await act(run.page, `return dialog().querySelector('[aria-label="Group: Read"]').checked;`), false);
  await run.saveScreenshot("panes-4a-permissions");
  await click(run.page, '[role="dialog"] button', "Change");
  await waitUntil(run.page, `return [...document.querySelectorAll(".toast .text")].some((e) => e.textContent === "Changed 1 item.") && dialog() === null;`);
  assert.equal(statSync(join(server, "report-2026.bin")).mode & 0o777, 0o600);
  // The toast comes before the pane's refresh, and a new listing clears the selection: the next
  // menu is opened only once the refreshed listing is drawn.
  await waitUntil(run.page, `return row("remote", "report-2026.bin").querySelector(".mono").textContent === "rw-------";`);

  // Compress a folder on the server and extract the archive elsewhere.
  await menuOn("old");
  await click(run.page, '[role="menu"] button', "Compress on server…");
  await dialogTitle(run.page, "Compress on the server");
  assert.equal(await act(run.page, `return dialog().querySelector("input").value;`), "old.zip");
  await click(run.page, '[role="dialog"] button[type="submit"]', "OK");
  await waitUntil(run.page, `return [...document.querySelectorAll(".toast .text")].some((e) => e.textContent === "Created old.zip.") && row("remote", "old.zip") !== null;`);
  await menuOn("old.zip");
  await click(run.page, '[role="menu"] button', "Extract on server…");
  await dialogTitle(run.page, "Extract old.zip");
  assert.equal(await act(run.page, `return dialog().querySelector("input").value;`), join(server, "old"));
  await act(run.page, `type(dialog().querySelector("input"), arguments[0]); return true;`, [join(server, "unpacked")]);
  await click(run.page, '[role="dialog"] button[type="submit"]', "OK");
  await waitUntil(run.page, `return [...document.querySelectorAll(".toast .text")].some((e) => e.textContent === "Extracted old.zip.") && row("remote", "unpacked") !== null;`);
  assert.equal(readFileSync(join(server, "unpacked", "old", "x.txt"), "utf8"), "x");

  // Dragging the archive onto a folder of its own pane moves it there.
  await dragRow("remote", "old.zip", "remote", "unpacked");
  await waitUntil(run.page, `return [...document.querySelectorAll(".toast .text")].some((e) => e.textContent === 'Moved "old.zip" into unpacked.') && row("remote", "old.zip") === null;`);
  assert.ok(existsSync(join(server, "unpacked", "old.zip")));

  // Delete the uploaded folder from the context menu: the danger dialog, then typing DELETE.
  await menuOn("photos");
  await click(run.page, '[role="menu"] button', "Delete…");
  await dialogTitle(run.page, "Permanently delete 1 item on the server?");
  const confirm = await act(run.page, `return { text: dialog().querySelector(".body").textContent, danger: dialog().classList.contains("danger") };`);
  assert.equal(confirm.danger, true);
  assert.match(confirm.text, /photosServers have no trash: this cannot be undone\. 1 folder will be deleted with everything inside\./);
  await run.saveScreenshot("panes-4-delete-danger");
  await click(run.page, '[role="dialog"] button', "Delete permanently");
  await dialogTitle(run.page, "Deleting folders for good");
  await act(run.page, `type(dialog().querySelector("input"), "delete "); return true;`);
  await click(run.page, '[role="dialog"] button[type="submit"]', "OK");
  await waitUntil(run.page, `return row("remote", "photos") === null;`);
  assert.equal(existsSync(join(server, "photos")), false);
  await run.saveScreenshot("panes-5-after-delete");

  // Deleting on this computer: the choice of the trash or for good; the trash keeps the file.
  await act(run.page, `row("local", "drag-me.txt").click(); key(pane("local").querySelector("[data-rows]"), "Delete"); return true;`);
  await dialogTitle(run.page, "Delete 1 item?");
  assert.equal(await act(run.page, `return document.activeElement.textContent;`), "Move to Trash");
  assert.match(await act(run.page, `return dialog().querySelector(".body").textContent;`), /^Move to Trash keeps the items recoverable\. Delete permanently cannot be undone\.drag-me\.txt/);
  await click(run.page, '[role="dialog"] button', "Move to Trash");
  await waitUntil(run.page, `return row("local", "drag-me.txt") === null;`);
  assert.equal(existsSync(join(run.home, "drag-me.txt")), false);
  assert.equal(readFileSync(join(run.home, "data", "Trash", "files", "drag-me.txt"), "utf8"), "dragged across\n");

  // The server comes back with another host key: the connection is refused with the warning.
  await click(run.page, ".toolbar button", "Disconnect");
  await sshd.newHostKey();
  await click(run.page, ".toolbar button", "Reconnect");
  await dialogTitle(run.page, "Host key has changed");
  const warning = await act(run.page, `return { text: dialog().querySelector(".body").textContent, fingerprint: dialog().querySelector('[data-field="fingerprint"]').textContent, danger: dialog().classList.contains("danger") };`);
  assert.equal(warning.fingerprint, sshd.hostKeyFingerprint);
  assert.equal(warning.danger, true);
  assert.match(warning.text, new RegExp(`^127\\.0\\.0\\.1:${sshd.port} presented a different host key than the one you trusted before\\.`));
  assert.match(warning.text, /The connection was stopped\. No password was sent\./);
  await run.saveScreenshot("panes-8-host-key-changed");
  await click(run.page, '[role="dialog"] button', "Close");
  await waitUntil(run.page, `return document.querySelector('[data-field="connection"]').textContent === "Connection error";`);
  assert.equal(await act(run.page, `return pane("remote").querySelector('.not-connected [role="alert"]').textContent;`), "Host key changed. Connection refused for your safety.");
});

test("quick connect to an sftp address, then a site whose server asks for a second factor", async (t) => {
  const byPassword = await startSshd(t, { password: PASSWORD });
  const twoFactor = await startSshd(t, { secondFactor: "424242" });
  const run = await startProgram(t);
  await ready(run.page);

  // An address with user and port wins over the form; the typed password is used, then cleared.
  const quickField = (label) => `document.querySelector('form[aria-label="Quick connect"] [aria-label="${label}"]')`;
  const quick = async () => {
    await actAgainIfLost(run.page, `${quickField("Host")}.focus(); return true;`);
    await keys(run.page, [CONTROL, "a"]);
    await typeText(run.page, `sftp://${byPassword.user}@127.0.0.1:${byPassword.port}`);
    await enterInField(run.page, quickField("Password"), PASSWORD);
  };
  await quick();
  await dialogTitle(run.page, "Unknown host key");
  await click(run.page, '[role="dialog"] button', "Trust and connect");
  const connected = `return document.querySelector('[data-field="connection"]').textContent.startsWith("Connected");`;
  await waitUntil(run.page, connected);
  assert.equal(await act(run.page, `return document.querySelector('[aria-label="Quick connect"] [aria-label="Password"]').value;`), "");
  await quick();
  await waitUntil(run.page, connected);
  const quickSites = (await run.invoke("list_profiles")).value.filter((p) => p.folder === "Quick Connect");
  assert.deepEqual(quickSites.map((p) => [p.name, p.port, p.auth.type]), [[`${byPassword.user}@127.0.0.1`, byPassword.port, "ask"]]);

  // A key login the server follows with its own question: the login-prompt dialog answers it.
  await click(run.page, 'button[aria-label="New tab"]');
  await connectNewSite(run.page, { name: "Two factor", host: "127.0.0.1", port: String(twoFactor.port), username: twoFactor.user, auth: "key_file", keyPath: twoFactor.userKey });
  await dialogTitle(run.page, "Unknown host key");
  await click(run.page, '[role="dialog"] button', "Trust and connect");
  await dialogTitle(run.page, "The server asks for more");
  const asked = await act(run.page, `return { text: dialog().querySelector("p").textContent, field: dialog().querySelector("label").firstChild.textContent, hidden: dialog().querySelector("input").type, focused: document.activeElement === dialog().querySelector("input") };`);
  assert.deepEqual(asked, { text: `${twoFactor.user}@127.0.0.1 needs this to finish logging in.`, field: "Password:", hidden: "password", focused: true });
  await act(run.page, `type(dialog().querySelector("input"), "424242"); return true;`);
  await run.saveScreenshot("panes-6-login-prompt");
  await click(run.page, '[role="dialog"] button[type="submit"]', "Continue");
  await waitUntil(run.page, connected);
  assert.equal(await act(run.page, `return dialog();`), null);
  await waitUntil(run.page, `return document.querySelector(".status-bar").textContent.includes("2 sessions");`);
  assert.equal(await act(run.page, `return document.querySelectorAll(".tab-bar .tab").length;`), 2);

  // Three panes: the third shows the remote side of the open site chosen for it, and is kept.
  await click(run.page, 'button[title="Show 3 file panes"]');
  await waitUntil(run.page, `return document.querySelectorAll(".panes-3 > .pane").length === 3;`);
  assert.equal(await act(run.page, `return find(".empty-slot p").textContent;`), "Choose which open site to show here.");
  await act(run.page, `
    const choose = document.querySelector('select[aria-label="Choose an open site…"]');
    type(choose, [...choose.options].find((o) => o.textContent === arguments[0]).value);
    return true;`, [`${byPassword.user}@127.0.0.1`]);
  await waitUntil(run.page, `return document.querySelectorAll('.panes-3 [data-side="remote"] [role="grid"]').length === 2;`);
  await run.saveScreenshot("panes-7-three-panes");
  assert.equal(await act(run.page, `return localStorage.getItem("zav.panes");`), "3");
  await click(run.page, 'button[title="Show 2 file panes"]');
  await waitUntil(run.page, `return document.querySelectorAll(".panes > .pane").length === 2;`);
});

test("a name that is not UTF-8 lists beside the others, shown approximately and marked", async (t) => {
  const run = await startProgram(t);
  writeFileSync(join(run.home, "plain.txt"), "p");
  // "café.txt" in Latin-1: the byte 0xE9 alone is no UTF-8.
  writeFileSync(Buffer.concat([Buffer.from(join(run.home, "caf")), Buffer.from([0xe9]), Buffer.from(".txt")]), "l");
  await run.restart();
  await ready(run.page);
  await waitUntil(run.page, `return row("local", "plain.txt") !== null && row("local", "caf\\uFFFD.txt") !== null;`);
  assert.equal(
    await act(run.page, `return row("local", "caf\\uFFFD.txt").querySelector(".lossy-name")?.textContent.trim();`),
    "(unreadable name)",
  );
  assert.equal(await act(run.page, `return row("local", "plain.txt").querySelector(".lossy-name");`), null);
  await run.saveScreenshot("panes-10-unreadable-name");
});

// A site that also opens a start folder on this computer: a server folder typed the instant the tab
// says "Connected" is where the site pane goes and stays (the connect's own home listing must not
// come after it and win).
test("a server folder typed as soon as a site with a local start folder connects is where its pane goes", async (t) => {
  const sshd = await startSshd(t);
  const server = mkdtempSync(join(tmpdir(), "zav-e2e-typed-"));
  t.after(() => rmSync(server, { recursive: true, force: true }));
  writeFileSync(join(server, "typed.txt"), "t");
  const run = await startProgram(t);
  const start = join(run.home, "start here");
  mkdirSync(start);
  writeFileSync(join(start, "local.txt"), "l");
  await ready(run.page);
  const site = { name: "Typed site", host: "127.0.0.1", port: String(sshd.port), username: sshd.user, auth: "key_file", keyPath: sshd.userKey };
  await connectNewSite(run.page, { ...site, local_path: start });
  await dialogTitle(run.page, "Unknown host key");
  await act(run.page, `
    const watch = new MutationObserver(() => {
      if (!document.querySelector('[data-field="connection"]').textContent.startsWith("Connected")) return;
      watch.disconnect();
      const field = pane("remote").querySelector('input[aria-label="Remote path"]');
      type(field, arguments[0]);
      key(field, "Enter");
    });
    watch.observe(document.body, { childList: true, subtree: true, characterData: true });
    return true;`, [server]);
  await click(run.page, '[role="dialog"] button', "Trust and connect");
  await waitUntil(run.page, `return pane("local").dataset.path === arguments[0] && row("local", "local.txt") !== null;`, [start]);
  await waitUntil(run.page, `return pane("remote").dataset.path === arguments[0] && row("remote", "typed.txt") !== null;`, [server]);
  // Every listing the connect asked for has answered by now.
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await act(run.page, `return pane("remote").dataset.path;`), server);
});
