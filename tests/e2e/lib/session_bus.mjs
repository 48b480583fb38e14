// A D-Bus session bus of one program run's own. Without it the web view autolaunches a bus that
// outlives the run, and with it the accessibility bus and the keyring it activates: left behind by
// every run, they use up the machine's inotify instances. Everything the bus activates shares its
// process group and ends with it.
import { spawn } from "node:child_process";

export function startSessionBus() {
  return new Promise((resolve, reject) => {
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=3"], {
      detached: true,
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    const stop = () => {
      try {
        process.kill(-bus.pid, "SIGTERM");
      } catch {
        // already gone
      }
    };
    let text = "";
    bus.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (!text.includes("\n")) return;
      bus.unref();
      bus.stdio[3].destroy();
      process.once("exit", stop);
      resolve({ address: text.trim(), stop });
    });
    bus.once("error", reject);
    bus.once("exit", (code) => reject(new Error(`dbus-daemon ended (${code}) before it gave its address`)));
  });
}
