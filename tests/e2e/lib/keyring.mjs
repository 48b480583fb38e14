// A Secret Service for the program under test: a private D-Bus session with an unlocked GNOME
// Keyring (tests/support/keyring_session.sh), so secrets the program stores stay in this run.
//
//   const keyring = await startKeyring(t);          // t.after stops it and removes its folder
//   const run = await startProgram(t, { env: keyring.env });
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const SCRIPT = new URL("../../support/keyring_session.sh", import.meta.url).pathname;

export async function startKeyring(t) {
  const dir = mkdtempSync(join(tmpdir(), "zav-e2e-keyring-"));
  // A process group of its own, ended as a whole: the bus, the keyring and the script.
  const session = spawn("dbus-run-session", ["--", "/bin/sh", SCRIPT, dir], { detached: true, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  session.stderr.on("data", (chunk) => (log += chunk));
  t.after(() => {
    try {
      process.kill(-session.pid, "SIGKILL");
    } catch {
      // already gone
    }
    rmSync(dir, { recursive: true, force: true });
  });
  const bus = join(dir, "bus");
  for (let i = 0; i < 1000 && !existsSync(bus); ++i) {
    if (session.exitCode !== null) throw new Error(`the keyring session ended: ${log}`);
    await new Promise((r) => setTimeout(r, 10));
  }
  if (!existsSync(bus)) throw new Error(`the keyring session did not start: ${log}`);
  return { env: { DBUS_SESSION_BUS_ADDRESS: readFileSync(bus, "utf8").trim() } };
}
