// Our fake organisation server (tests/support/fake_org_server.py) for the page's flows, on a free
// port of 127.0.0.1 in plain HTTP (which the program allows for this machine only), and a private
// session bus with an unlocked keyring, where the program keeps its session token.
//
//   const org = await startOrgServer(t);      // org.url, await org.control("POST", "state", {...})
//   const bus = await startKeyring(t);        // pass { DBUS_SESSION_BUS_ADDRESS: bus } to startProgram
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { acceptsConnections, freePort } from "./webdriver.mjs";

const SUPPORT = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "support");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The child runs in a process group of its own, ended whole with the test (the keyring's bus and
// its helpers with it); the test process never waits for it.
function stopOnEnd(t, child, dir) {
  const end = (signal) => {
    try {
      process.kill(-child.pid, signal);
    } catch {
      // Ended already.
    }
  };
  t.after(() => {
    end("SIGTERM");
    child.unref();
    rmSync(dir, { recursive: true, force: true });
  });
  process.once("exit", () => end("SIGKILL"));
}

export async function startOrgServer(t) {
  const dir = mkdtempSync(join(tmpdir(), "zav-org-"));
  const port = await freePort();
  // Debian's python3: the relay needs python3-websockets.
  const child = spawn("/usr/bin/python3", [join(SUPPORT, "fake_org_server.py"), String(port), dir, "tok-e2e-5d2a9c"], {
    stdio: ["ignore", "ignore", "inherit"],
    detached: true,
  });
  stopOnEnd(t, child, dir);
  for (let i = 0; i < 200 && !(await acceptsConnections(port)); ++i) await sleep(50);
  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    async control(method, what, body) {
      const reply = await fetch(`${url}/_fake/${what}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
      return reply.json();
    },
  };
}

export async function startKeyring(t) {
  const dir = mkdtempSync(join(tmpdir(), "zav-keyring-"));
  const child = spawn("dbus-run-session", ["--", "sh", join(SUPPORT, "keyring_session.sh"), dir], {
    stdio: ["ignore", "ignore", "inherit"],
    detached: true,
  });
  stopOnEnd(t, child, dir);
  const bus = join(dir, "bus");
  for (let i = 0; i < 400 && !existsSync(bus); ++i) await sleep(50);
  if (!existsSync(bus)) throw new Error("the keyring did not start");
  return readFileSync(bus, "utf8").trim();
}
