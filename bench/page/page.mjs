// The page's speed in the real program, driven through WebKitWebDriver like the end-to-end flows
// (tests/e2e/lib): a remote folder of many entries on a per-run sshd over loopback, and the queue
// panel with many jobs in flight. Prints one line per figure and `ratio <x>`: the smallest of
// goal / measured (first rows within 1 s, no frame above 50 ms while scrolling).
//
//   node bench/page/page.mjs    (bench/page/run sets ZAV_PROGRAM and the sizes)
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { act, click, ready, waitUntil } from "../../tests/e2e/lib/page.mjs";
import { startProgram } from "../../tests/e2e/lib/program.mjs";
import { startSshd } from "../../tests/e2e/lib/sshd.mjs";

const ENTRIES = Number(process.env.ZAV_BENCH_ENTRIES ?? 100_000);
const JOBS = Number(process.env.ZAV_BENCH_JOBS ?? 10_000);
const FIRST_ROWS_GOAL_MS = 1000;
const FRAME_GOAL_MS = 50;

// What startProgram and startSshd clean up with, outside node:test.
const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };
const figure = (name, value, unit) => console.log(`${name} ${value.toFixed(unit === "ms" ? 1 : 0)} ${unit}`);
const log = (text) => console.error(`# ${text}`);

// The resident memory of the program's web-content processes (WebKitWebProcess), in MiB.
function webViewMiB(rootPid) {
  const children = new Map();
  for (const name of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push({ pid: Number(name), comm });
    } catch {
      // gone meanwhile
    }
  }
  let kib = 0;
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      if (child.comm.startsWith("WebKitWebProces")) {
        const rss = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${child.pid}/status`, "utf8"));
        kib += rss ? Number(rss[1]) : 0;
      }
      walk(child.pid);
    }
  };
  walk(rootPid);
  return kib / 1024;
}

// Scrolls a list from top to bottom in `steps` frames and reports the whole time and the longest
// frame (the gap between two animation frames) on the way, then the rows painted at the end.
const SCROLL = `
  const [selector, steps, rowSelector] = arguments;
  const done = arguments[arguments.length - 1];
  const box = document.querySelector(selector);
  box.scrollTop = 0;
  let i = 0, last = 0, longest = 0, start = 0;
  const frame = (now) => {
    if (last) longest = Math.max(longest, now - last);
    else start = now;
    last = now;
    if (i > steps) {
      const rows = [...box.querySelectorAll(rowSelector)];
      done({ ms: now - start, longest, rows: rows.length, end: box.scrollTop + box.clientHeight >= box.scrollHeight - 2 });
      return;
    }
    box.scrollTop = Math.round(((box.scrollHeight - box.clientHeight) * i) / steps);
    i += 1;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

// The longest of the next n frames.
const IDLE = `
  const [n] = arguments;
  const done = arguments[arguments.length - 1];
  let last = 0, longest = 0, i = 0;
  const frame = (now) => {
    if (last) longest = Math.max(longest, now - last);
    last = now;
    if (++i < n) requestAnimationFrame(frame);
    else done(longest);
  };
  requestAnimationFrame(frame);`;

async function main() {
  const sshd = await startSshd(t);
  const big = join(sshd.dir, "big");
  mkdirSync(big);
  log(`making ${ENTRIES} entries`);
  for (let i = 0; i < ENTRIES; ++i) writeFileSync(join(big, `file-${String(i).padStart(6, "0")}.txt`), "");
  cleanups.push(() => rmSync(big, { recursive: true, force: true }));

  const run = await startProgram(t);
  await ready(run.page);
  const saved = await run.invoke("save_profile", {
    req: {
      profile: {
        id: "", name: "Bench sshd", folder: null, protocol: "sftp", host: "127.0.0.1", port: sshd.port,
        username: sshd.user, auth: { type: "key_file", path: sshd.userKey }, remote_path: null, local_path: null,
        passive_mode: true, favorite: false, notes: null, web_url: null, web_root: null, proxy: null, jump: null,
        region: null, managed: false, keep_deleted_days: 0, versions_path: null,
      },
      secret: null, remember: false, proxy_secret: null, jump_secret: null,
    },
  });
  const site = saved.value;
  const refused = await run.invoke("test_connection", { profile: site, secret: null });
  await run.invoke("trust_host_key", { host: "127.0.0.1", port: sshd.port, algorithm: refused.error.algorithm, fingerprint: refused.error.fingerprint });
  // Few jobs run at once, so the queue holds its jobs in flight while it is measured.
  const settings = (await run.invoke("get_settings")).value;
  await run.invoke("save_settings", { settings: { ...settings, maxConcurrent: 1, maxPerServer: 1 } });
  // A fresh start lists the site saved above; the flows' event recorder keeps nothing here, so the
  // memory figures are the page's own.
  await run.restart();
  await ready(run.page);
  await run.page.execute("window.__seenEvents.push = () => 0; return true;");

  // What a frame costs on this machine with nothing to do (a loaded machine or a software-drawn
  // display makes every figure below longer).
  figure("idle_longest_frame", await run.page.executeAsync(IDLE, [120]), "ms");
  await click(run.page, "button", "Site Manager");
  await click(run.page, '.site[data-site="Bench sshd"]');
  await click(run.page, '[role="dialog"] button', "Connect");
  await waitUntil(run.page, `return document.querySelector('[data-field="connection"]').textContent.includes("Connected") && document.querySelector('[data-side="remote"]').dataset.path;`, [], 30_000);
  const driverPid = run.driver.child.pid;
  const memoryBefore = webViewMiB(driverPid);

  // Enter in the remote path field to the first painted rows of the big folder: the frame that
  // draws them, and the reply's arrival in the page on the way (the bridge's answer as text, before
  // the page reads it).
  const first = await run.page.executeAsync(
    `const [path] = arguments;
     const done = arguments[arguments.length - 1];
     const side = document.querySelector('[data-side="remote"]');
     const field = side.querySelector('input[aria-label="Remote path"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, path);
     field.dispatchEvent(new Event("input", { bubbles: true }));
     const bridge = window.webkit.messageHandlers.zav;
     const post = bridge.postMessage;
     let replied = 0;
     bridge.postMessage = function (message) {
       const answer = post.call(this, message);
       if (message.cmd !== "remote_list") return answer;
       return answer.then((text) => { replied = performance.now(); return text; });
     };
     const start = performance.now();
     field.form.requestSubmit();
     const look = (now) => {
       const shown = side.dataset.path === path && side.querySelector('[role="row"][data-name^="file-"]');
       if (!shown) return requestAnimationFrame(look);
       bridge.postMessage = post;
       // This frame paints the rows; the next one shows that it was presented.
       requestAnimationFrame((next) => done({ painted: now - start, presented: next - start, replied: replied - start }));
     };
     requestAnimationFrame(look);`,
    [big],
  );
  figure("folder_reply_in_page", first.replied, "ms");
  figure("folder_first_rows", first.painted, "ms");
  figure("folder_first_rows_next_frame", first.presented, "ms");
  // The back end's share: the same listing through the bridge alone (answer parsed, nothing drawn).
  const listed = await run.page.executeAsync(
    `const [path] = arguments;
     const done = arguments[arguments.length - 1];
     const start = performance.now();
     const sessionId = arguments[1];
     window.webkit.messageHandlers.zav.postMessage({ cmd: "remote_list", args: { sessionId, path } })
       .then((text) => done({ ms: performance.now() - start, n: JSON.parse(text).value?.entries?.length ?? -1 }));`,
    [big, (await run.invoke("connect", { profileId: site.id, secret: null, remember: false })).value.session_id],
  );
  if (listed.n !== ENTRIES) throw new Error(`remote_list answered ${listed.n} entries`);
  figure("folder_list_through_bridge", listed.ms, "ms");
  // The page's own share: ordering the listed folder the other way round and drawing it again.
  const resorted = await run.page.executeAsync(
    `const done = arguments[arguments.length - 1];
     const side = document.querySelector('[data-side="remote"]');
     const header = [...side.querySelectorAll('[role="columnheader"]')].find((h) => h.textContent.startsWith("Name"));
     const start = performance.now();
     header.click();
     const look = () => {
       if (side.querySelector('[role="row"][data-name="file-${String(ENTRIES - 1).padStart(6, "0")}.txt"]')) requestAnimationFrame(() => done(performance.now() - start));
       else requestAnimationFrame(look);
     };
     requestAnimationFrame(look);`,
  );
  figure("folder_resort", resorted, "ms");
  const rowsSelector = '[data-side="remote"] .rows';
  const scroll = await run.page.executeAsync(SCROLL, [rowsSelector, 100, '[role="row"][data-name]']);
  if (!scroll.end || scroll.rows === 0) throw new Error(`the folder did not scroll to its end: ${JSON.stringify(scroll)}`);
  figure("folder_scroll_to_end", scroll.ms, "ms");
  figure("folder_longest_frame", scroll.longest, "ms");
  const rowsPainted = await act(run.page, `return document.querySelectorAll(arguments[0] + ' [role="row"][data-name]').length;`, [rowsSelector]);
  const memoryFolder = webViewMiB(driverPid);
  figure("webview_memory_before", memoryBefore, "MiB");
  figure("webview_memory_with_folder", memoryFolder, "MiB");
  log(`${rowsPainted} folder rows in the document at the end`);

  // The queue on its own: the remote pane goes back to the (small) parent folder first, since every
  // finished download lists the local folder again and redraws the tab's panes.
  await act(run.page, `
    const field = document.querySelector('[data-side="remote"] input[aria-label="Remote path"]');
    type(field, arguments[0]);
    field.form.requestSubmit();
    return true;`, [sshd.dir]);
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"]').dataset.path === arguments[0];`, [sshd.dir], 30_000);

  // The queue: downloads of the folder's files, added in one call, stay in flight (one at a time).
  const local = join(run.home, "down");
  mkdirSync(local);
  const items = Array.from({ length: JOBS }, (_, i) => {
    const name = `file-${String(i % ENTRIES).padStart(6, "0")}.txt`;
    return {
      profile_id: site.id, dest_profile_id: null, direction: "download", local_path: join(local, name),
      remote_path: join(big, name), is_dir: false, size: 0, conflict_policy: "overwrite", verify: false, priority: null,
    };
  });
  await click(run.page, '[role="tab"]', "Transfers");
  const queued = await run.page.executeAsync(
    `const [items, count] = arguments;
     const done = arguments[arguments.length - 1];
     let last = 0, longest = 0;
     const start = performance.now();
     window.webkit.messageHandlers.zav.postMessage({ cmd: "queue_add", args: { items } });
     const look = (now) => {
       if (last) longest = Math.max(longest, now - last);
       last = now;
       const tab = document.querySelector('.segmented button[data-view="queued"]');
       const n = Number(/\\((\\d+)\\)/.exec(tab?.textContent ?? "")?.[1] ?? 0);
       const finished = Number(/\\((\\d+)\\)/.exec(document.querySelector('.segmented button[data-view="successful"]')?.textContent ?? "")?.[1] ?? 0);
       if (n + finished >= count && document.querySelector('.queue-body .queue-row')) done({ ms: now - start, longest });
       else requestAnimationFrame(look);
     };
     requestAnimationFrame(look);`,
    [items, JOBS],
  );
  figure("queue_first_rows", queued.ms, "ms");
  // Frames while the jobs run one after another and the rows follow them.
  const running = await run.page.executeAsync(IDLE, [120]);
  figure("queue_longest_frame_running", running, "ms");
  // The same with the History shown instead: what the rest of the page costs meanwhile.
  await click(run.page, '[role="tab"]', "History");
  figure("queue_longest_frame_running_history_shown", await run.page.executeAsync(IDLE, [120]), "ms");
  await click(run.page, '[role="tab"]', "Transfers");
  await waitUntil(run.page, `return document.querySelector('.queue-body .queue-row') !== null;`);
  figure("queue_longest_frame_adding", queued.longest, "ms");
  const queueScroll = await run.page.executeAsync(SCROLL, [".queue-body", 100, ".queue-row"]);
  figure("queue_scroll_to_end", queueScroll.ms, "ms");
  figure("queue_longest_frame_scrolling", queueScroll.longest, "ms");
  figure("webview_memory_with_queue", webViewMiB(driverPid), "MiB");
  await run.invoke("queue_pause_all");

  const ratios = [
    FIRST_ROWS_GOAL_MS / first.painted,
    FRAME_GOAL_MS / scroll.longest,
    FIRST_ROWS_GOAL_MS / queued.ms,
    FRAME_GOAL_MS / running,
    FRAME_GOAL_MS / queueScroll.longest,
  ];
  console.log(`ratio ${Math.min(...ratios).toFixed(2)}`);
}

try {
  await main();
} finally {
  for (const fn of cleanups.reverse()) await fn();
}
