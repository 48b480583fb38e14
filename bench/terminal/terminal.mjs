// Terminal speed in the real program (see run): output throughput into the page against ssh's own
// cat, and the keystroke echo round trip. Prints one line per figure and `ratio <x>`.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { act, click, pressKeys, ready, realClick, waitUntil } from "../../tests/e2e/lib/page.mjs";
import { startProgram } from "../../tests/e2e/lib/program.mjs";
import { startSshd } from "../../tests/e2e/lib/sshd.mjs";

const MIB = Number(process.env.ZAV_BENCH_MIB ?? 200);
const KEYS = Number(process.env.ZAV_BENCH_KEYS ?? 100);
const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };
const log = (text) => console.error(`# ${text}`);
const ROWS = `document.querySelector('.terminal-view:not([hidden]) .xterm-rows')`;

// Resolves with the time from the next key down to the rows' text changing, in ms.
const ECHO = `
  const done = arguments[arguments.length - 1];
  const rows = ${ROWS};
  const before = rows.innerText;
  let down = 0;
  const onKey = () => { down = performance.now(); };
  document.addEventListener("keydown", onKey, { capture: true, once: true });
  const watch = new MutationObserver(() => {
    if (!down || rows.innerText === before) return;
    watch.disconnect();
    done(performance.now() - down);
  });
  watch.observe(rows, { childList: true, subtree: true, characterData: true });
  window.__echoReady = true;`;

async function main() {
  const sshd = await startSshd(t);
  const dir = mkdtempSync(join(tmpdir(), "zav-bench-terminal-"));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  const line = (n) => randomBytes(n).toString("base64");
  const chunk = Buffer.from(Array.from({ length: 16384 }, () => line(57)).join("\n") + "\n");
  const file = join(dir, "big.txt");
  const parts = [];
  for (let size = 0; size < MIB * 1024 * 1024; size += chunk.length) parts.push(chunk);
  writeFileSync(file, Buffer.concat(parts));
  const bytes = parts.length * chunk.length;

  const sshArgs = ["-i", sshd.userKey, "-p", String(sshd.port), "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                   "-o", "LogLevel=ERROR", `${sshd.user}@127.0.0.1`, `cat ${file}`];
  let theirs = Infinity;
  for (let i = 0; i < 2; i++) {
    const started = process.hrtime.bigint();
    execFileSync("ssh", sshArgs, { stdio: ["ignore", "ignore", "inherit"], maxBuffer: 1 << 30 });
    theirs = Math.min(theirs, Number(process.hrtime.bigint() - started) / 1e9);
  }

  // The same cat through a pseudo-terminal on the server (what a shell's output passes through):
  // printed for comparison, not part of the ratio.
  {
    const started = process.hrtime.bigint();
    execFileSync("ssh", ["-tt", ...sshArgs], { stdio: ["pipe", "ignore", "inherit"], maxBuffer: 1 << 30 });
    console.log(`ssh -tt cat (through a pty) ${(bytes / 1048576 / (Number(process.hrtime.bigint() - started) / 1e9)).toFixed(1)} MiB/s`);
  }

  const run = await startProgram(t);
  cleanups.push(() => run.stop());
  await ready(run.page);
  await click(run.page, "button", "Site Manager");
  await click(run.page, "button", "New site");
  const fields = { name: "Bench", host: "127.0.0.1", port: String(sshd.port), username: sshd.user, auth: "key_file", keyPath: sshd.userKey, remote_path: dir };
  for (const [name, value] of Object.entries(fields))
    await act(run.page, `type(document.querySelector('[name="' + arguments[0] + '"]'), arguments[1]); return true;`, [name, value]);
  await click(run.page, '[role="dialog"] button', "Connect");
  await click(run.page, '[role="dialog"] button', "Trust and connect");
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"]').dataset.path === arguments[0];`, [dir]);
  await click(run.page, "button", "Tools");
  await click(run.page, '[role="menuitem"]', "Open terminal");
  await waitUntil(run.page, `return document.querySelector('.terminal-view[data-state="open"]') !== null;`);
  await realClick(run.page, ".terminal-view:not([hidden]) .terminal-host");

  const started = Date.now();
  await pressKeys(run.page, `cat ${file}; printf '\\132\\132END\\n'\uE007`);
  await waitUntil(run.page, `return ${ROWS}.innerText.includes("ZZEND");`, [], 1_800_000);
  const ours = (Date.now() - started) / 1000;

  await pressKeys(run.page, "clear\uE007");
  const echoes = [];
  for (let i = 0; i < KEYS; i++) {
    const pending = run.page.executeAsync(ECHO);
    await waitUntil(run.page, "return window.__echoReady === true;");
    await act(run.page, "window.__echoReady = false; return true;");
    await pressKeys(run.page, "x");
    echoes.push(await pending);
  }
  await pressKeys(run.page, "\uE003".repeat(KEYS));
  echoes.sort((a, b) => a - b);
  const median = echoes[Math.floor(echoes.length / 2)];
  const p99 = echoes[Math.min(echoes.length - 1, Math.floor(echoes.length * 0.99))];

  const mibs = (s) => bytes / (1024 * 1024) / s;
  console.log(`ssh cat to /dev/null ${mibs(theirs).toFixed(1)} MiB/s`);
  console.log(`terminal into the page ${mibs(ours).toFixed(1)} MiB/s`);
  console.log(`throughput vs ssh ${(theirs / ours).toFixed(3)}`);
  console.log(`echo median ${median.toFixed(1)} ms`);
  console.log(`echo p99 ${p99.toFixed(1)} ms`);
  const ratio = Math.min(theirs / ours / 0.5, 30 / p99);
  console.log(`ratio ${ratio.toFixed(3)}`);
}

try {
  await main();
} finally {
  for (const fn of cleanups.reverse()) await Promise.resolve(fn()).catch(() => {});
}
