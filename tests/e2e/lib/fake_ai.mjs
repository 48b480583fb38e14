// Our stand-in AI provider (tests/support/fake_ai_provider.py) for end-to-end flows, plain http on a
// free port of 127.0.0.1, with its scenario folder in a temporary folder of its own; and a private
// Secret Service (GNOME Keyring on a bus of its own, tests/support/keyring_session.sh) for the
// program's keys.
//
//   const ai = await startFakeAi(t);       // t.after stops it and removes its folder
//   ai.base("flow")                         // http://127.0.0.1:{port}/s/flow
//   ai.requests("flow")                     // [{method, path, headers, body}] in order
//   ai.script("flow", [{status: 401, json: {...}}])   // the scenario's replies, taken in turn
//   const bus = await startKeyring(t);      // DBUS_SESSION_BUS_ADDRESS for the program
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { acceptsConnections } from "./webdriver.mjs";
import { freePort } from "./webdriver.mjs";

const SUPPORT = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "support");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function stopWith(t, child, dir) {
  t.after(() => {
    // The whole group: the keyring's bus and shell go with it.
    if (child.exitCode === null) process.kill(-child.pid, "SIGTERM");
    rmSync(dir, { recursive: true, force: true });
  });
}

export async function startFakeAi(t) {
  const dir = mkdtempSync(join(tmpdir(), "zav-e2e-ai-"));
  const port = await freePort();
  const child = spawn("python3", [join(SUPPORT, "fake_ai_provider.py"), String(port), dir], { stdio: "ignore", detached: true });
  stopWith(t, child, dir);
  for (let i = 0; i < 200 && !(await acceptsConnections(port)); ++i) await sleep(50);
  return {
    port,
    base: (scenario) => `http://127.0.0.1:${port}/s/${scenario}`,
    script(scenario, replies) {
      mkdirSync(join(dir, scenario), { recursive: true });
      writeFileSync(join(dir, scenario, "replies.json"), JSON.stringify(replies));
    },
    requests(scenario) {
      const file = join(dir, scenario, "requests.jsonl");
      if (!existsSync(file)) return [];
      return readFileSync(file, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    },
  };
}

export async function startKeyring(t) {
  const dir = mkdtempSync(join(tmpdir(), "zav-e2e-keyring-"));
  const child = spawn("dbus-run-session", ["--", "sh", join(SUPPORT, "keyring_session.sh"), dir], {
    stdio: "ignore",
    detached: true,
  });
  stopWith(t, child, dir);
  const bus = join(dir, "bus");
  for (let i = 0; i < 400 && !existsSync(bus); ++i) await sleep(25);
  if (!existsSync(bus)) throw new Error("the keyring session did not start");
  return readFileSync(bus, "utf8").trim();
}
