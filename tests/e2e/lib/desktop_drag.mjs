// Files dragged onto the program from outside, as from a file manager: a drag source of our own
// (drag_source.py, a GTK window offering the files as text/uri-list) on the test's display, and the
// pointer moved by xdotool from it to a point of the screen, where the button is released.
//
//   await dragFiles(run, [file], { x, y }, { over: async () => { ... } });  // over: before the release
import { execFile, spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { promisify } from "node:util";

const SOURCE = join(dirname(fileURLToPath(import.meta.url)), "drag_source.py");
const SOURCE_AT = { x: 1200, y: 950 }; // below the main window (1280 x 820 at the top left)
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits for a line on the child's output, or fails after ms.
function line(child, text, ms) {
  return new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`drag source: no "${text}" within ${ms} ms (${seen})`)), ms);
    const onData = (chunk) => {
      seen += chunk;
      if (!seen.split("\n").includes(text)) return;
      clearTimeout(timer);
      child.stdout.off("data", onData);
      resolve();
    };
    child.stdout.on("data", onData);
  });
}

// Drags paths from the source to `to` (screen pixels); `over` runs while the pointer rests there
// with the button held; `away` (a point outside the window) is where the pointer goes before the
// button is let go, so nothing is dropped.
export async function dragFiles(run, paths, to, { over, away } = {}) {
  const env = run.env;
  const xdotool = (...args) => promisify(execFile)("xdotool", args, { env });
  const source = spawn("/usr/bin/python3", [SOURCE, String(SOURCE_AT.x), String(SOURCE_AT.y), ...paths.map((p) => pathToFileURL(p).href)], {
    env,
    stdio: ["ignore", "pipe", "inherit"],
  });
  source.stdout.setEncoding("utf8");
  try {
    await line(source, "ready", 10_000);
    const from = { x: SOURCE_AT.x + 20, y: SOURCE_AT.y + 20 };
    await xdotool("mousemove", String(from.x), String(from.y));
    await sleep(100);
    await xdotool("mousedown", "1");
    const glide = async (a, b) => {
      for (let i = 1; i <= 20; i++) {
        await xdotool("mousemove", String(Math.round(a.x + ((b.x - a.x) * i) / 20)), String(Math.round(a.y + ((b.y - a.y) * i) / 20)));
        await sleep(30);
      }
    };
    await glide(from, to);
    await sleep(200);
    if (over) await over();
    if (away) await glide(to, away);
    const ended = line(source, "ended", 10_000);
    await xdotool("mouseup", "1");
    await ended;
  } finally {
    source.kill();
  }
}
