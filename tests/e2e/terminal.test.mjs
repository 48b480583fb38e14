// The Terminal panel in the real program against a real sshd: "Open terminal" from the tools menu
// (twice: one terminal), typing with real keys, the pty size following the panel, a 50 MB cat that
// arrives whole (SHA-256 of the bytes the page took in) while a click is still answered at once,
// switching bottom tabs and back, a second terminal, and the end line with the exit status.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { act, click, pressKeys, ready, realClick, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";

const ENTER = "\uE007";
const screen = (page) => act(page, `return document.querySelector('.terminal-view:not([hidden]) .xterm-rows')?.innerText ?? "";`);
const waitScreen = (page, pattern) =>
  waitUntil(page, `const t = document.querySelector('.terminal-view:not([hidden]) .xterm-rows')?.innerText ?? ""; return new RegExp(arguments[0]).test(t) ? t : false;`, [pattern], 60_000);

// Every byte-channel answer the page reads, in order (wrapping fetch before the terminal opens).
const CAPTURE = `
  window.__captured = [];
  const original = window.fetch;
  window.fetch = async (...args) => {
    const response = await original(...args);
    if (String(args[0]).startsWith("/__bytes/")) window.__captured.push(new Uint8Array(await response.clone().arrayBuffer()));
    return response;
  };
  return true;`;

test("terminals on an SFTP site: size, a large output, tabs and the exit status", async (t) => {
  const sshd = await startSshd(t);
  const dir = mkdtempSync(join(tmpdir(), "zav-e2e-terminal-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const lines = [];
  for (let size = 0; size < 50 * 1024 * 1024; size += 77) lines.push(randomBytes(57).toString("base64"));
  const big = Buffer.from(lines.join("\n") + "\n");
  writeFileSync(join(dir, "big.txt"), big);
  const expected = createHash("sha256").update(big).digest("hex");

  const run = await startProgram(t);
  await ready(run.page);
  await click(run.page, "button", "Site Manager");
  await click(run.page, "button", "New site");
  const fields = { name: "Shell box", host: "127.0.0.1", port: String(sshd.port), username: sshd.user, auth: "key_file", keyPath: sshd.userKey, remote_path: dir };
  for (const [name, value] of Object.entries(fields))
    await act(run.page, `type(document.querySelector('[name="' + arguments[0] + '"]'), arguments[1]); return true;`, [name, value]);
  await click(run.page, '[role="dialog"] button', "Connect");
  await click(run.page, '[role="dialog"] button', "Trust and connect");
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"]').dataset.path === arguments[0];`, [dir]);
  await act(run.page, CAPTURE);

  // "Open terminal" twice: the Terminal tab is shown and one terminal opens.
  for (let i = 0; i < 2; i++) {
    await click(run.page, "button", "Tools");
    await click(run.page, '[role="menuitem"]', "Open terminal");
  }
  await waitUntil(run.page, `return find('[role="tab"]', "Terminal")?.getAttribute("aria-selected") === "true";`);
  await waitUntil(run.page, `return document.querySelector('.terminal-view[data-state="open"]') !== null;`);
  assert.equal(await act(run.page, `return document.querySelectorAll('.terminal-view').length;`), 1);
  const title = `${sshd.user}@127.0.0.1`;
  assert.equal(await act(run.page, `return document.querySelector('.terminal-bar span:nth-child(2)').textContent;`), title);

  // The pty follows the panel: a taller panel, then stty size shows the emulator's rows.
  const rowsBefore = await act(run.page, `return document.querySelector('.terminal-view:not([hidden]) .xterm-rows').children.length;`);
  // (pressing the splitter starts a drag, which keeps the focus where it was)
  await act(run.page, `document.querySelector('[aria-label="Resize transfer panel"]').focus(); return true;`);
  await pressKeys(run.page, "\uE013\uE013\uE013"); // ArrowUp three times: 60 pixels more
  await waitUntil(run.page, `return document.querySelector('.terminal-view:not([hidden]) .xterm-rows').children.length > arguments[0];`, [rowsBefore]);
  await realClick(run.page, ".terminal-view:not([hidden]) .terminal-host");
  await pressKeys(run.page, "stty size" + ENTER);
  const sized = await waitScreen(run.page, "\\n(\\d+) (\\d+)\\s");
  const [, rows, cols] = sized.match(/\n(\d+) (\d+)\s/);
  assert.equal(Number(rows), await act(run.page, `return document.querySelector('.terminal-view:not([hidden]) .xterm-rows').children.length;`));
  assert.ok(Number(rows) > rowsBefore && Number(cols) > 10, sized);
  await run.saveScreenshot("terminal-1-open");

  // A 50 MB cat: the bytes arrive whole and in order; a click during the flood is answered before it ends.
  const mark = await act(run.page, `return window.__captured.length;`);
  await pressKeys(run.page, `stty -echo -opost; printf '\\132\\132BEGIN'; cat ${join(dir, "big.txt")}; printf '\\132\\132END'; stty sane` + ENTER);
  await waitUntil(run.page, `return window.__captured.slice(arguments[0]).some((b) => new TextDecoder().decode(b.slice(0, 200)).includes("ZZBEGIN"));`, [mark]);
  const at = await act(run.page, `const r = find('[role="tab"]', "History").getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
  const started = Date.now();
  await run.page.call("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
      { type: "pointerMove", x: at[0], y: at[1], duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }] }],
  });
  const answered = Date.now() - started;
  await run.page.call("DELETE", "/actions");
  const selected = await act(run.page, `return find('[role="tab"]', "History").getAttribute("aria-selected");`);
  assert.equal(selected, "true");
  // The click was answered while the flood was still arriving: the page never froze behind it. How
  // fast it answers is bench/terminal's figure, not a timed assertion here.
  const ended = await act(run.page, `return window.__captured.slice(-4).some((b) => new TextDecoder().decode(b.slice(-200)).includes("ZZEND"));`);
  assert.equal(ended, false, `the click was answered only once the flood had ended (${answered} ms)`);
  const flowing = await act(run.page, `return window.__captured.at(-1).length;`);
  assert.ok(flowing > 0);
  await waitUntil(run.page, `return window.__captured.slice(-4).some((b) => new TextDecoder().decode(b.slice(-200)).includes("ZZEND"));`, [], 240_000);
  const digest = await act(run.page, `
    const c = window.__captured;
    const all = new Uint8Array(c.reduce((n, b) => n + b.length, 0));
    let at = 0;
    for (const b of c) { all.set(b, at); at += b.length; }
    const seek = (text, from) => {
      const m = new TextEncoder().encode(text);
      outer: for (let i = from; i <= all.length - m.length; i++) { for (let j = 0; j < m.length; j++) if (all[i + j] !== m[j]) continue outer; return i; }
      return -1;
    };
    const begin = seek("ZZBEGIN", 0) + 7;
    const end = seek("ZZEND", Math.max(begin, all.length - 8192));
    return crypto.subtle.digest("SHA-256", all.slice(begin, end)).then((hash) =>
      [...new Uint8Array(hash)].map((b) => b.toString(16).padStart(2, "0")).join(""));`);
  assert.equal(digest, expected);

  // Back on the Terminal tab the session is still there and answers.
  await realClick(run.page, '[role="tab"]', "Terminal");
  await realClick(run.page, ".terminal-view:not([hidden]) .terminal-host");
  await pressKeys(run.page, "clear; echo still-$((40+2))" + ENTER);
  await waitScreen(run.page, "still-42");

  // A second terminal for the same site; exit 3 ends it with the status; closing it selects the first.
  await click(run.page, ".terminal-tools button", `New terminal on Shell box`);
  await waitUntil(run.page, `return document.querySelectorAll('.terminal-view[data-state="open"]').length === 2;`);
  assert.deepEqual(await act(run.page, `return [...document.querySelectorAll('.terminal-tools button[aria-pressed]')].map((b) => [b.textContent.trim(), b.getAttribute("aria-pressed")]);`),
                   [[title, "false"], [title, "true"]]);
  await realClick(run.page, ".terminal-view:not([hidden]) .terminal-host");
  await pressKeys(run.page, "exit 3" + ENTER);
  await waitScreen(run.page, "\\[session ended, exit 3\\]");
  await waitUntil(run.page, `return document.querySelector('.terminal-view:not([hidden])').dataset.state === "closed";`);
  await run.saveScreenshot("terminal-2-exit");
  await realClick(run.page, ".terminal-view:not([hidden]) .terminal-bar button", "×");
  await waitUntil(run.page, `return document.querySelectorAll('.terminal-view').length === 1;`);
  assert.match(await screen(run.page), /still-42/);
});
