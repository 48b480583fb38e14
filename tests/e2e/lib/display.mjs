// A virtual X display of this test file's own (Xvfb picks a free number itself through
// -displayfd), so flows in parallel never race for a display as xvfb-run -a can.
import { spawn } from "node:child_process";

let shared;

export function display() {
  shared ??= new Promise((resolve, reject) => {
    // -noreset: by default the server resets when its last client leaves, and a program started
    // in that moment (a restart, the next run of the file) cannot open the display.
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (!text.includes("\n")) return;
      // Named: from now on the display does not keep the test process alive; it ends with it.
      xvfb.unref();
      xvfb.stdio[3].destroy();
      resolve({ name: `:${text.trim()}`, process: xvfb });
    });
    xvfb.once("exit", (code) => reject(new Error(`Xvfb ended (${code}) before it named a display`)));
    process.once("exit", () => xvfb.kill("SIGKILL"));
  });
  return shared;
}
