// The program under test: a data folder of its own per run, started through the WebDriver server,
// and the page-side helpers every flow uses.
//
//   const run = await startProgram(t);   // a fresh data folder; t.after stops everything
//   await startProgram(t, { program, env });  // another program file, more environment
//   await run.page.waitForPage();
//   await run.invoke("app_info");        // through the page's own bridge
//   await run.restart();                 // ends the session (the program exits), starts it again
//
// ZAV_PROGRAM names the program (CTest sets it); ZAV_E2E_ARTEFACTS a folder for screenshots.
// The program runs on an Xvfb display of the test file's own (display.mjs).
import { existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { display } from "./display.mjs";
import { startSessionBus } from "./session_bus.mjs";
import { newSession, startDriver } from "./webdriver.mjs";

export const PROGRAM = process.env.ZAV_PROGRAM;
export const APP_ID = "com.zavcourier.desktop";

// Installed in the page before anything else: every event the back end sends is recorded on its
// way to the page's listen handlers, as [name, payload, payload's JSON text].
const RECORD_EVENTS = `
  if (!window.__seenEvents) {
    window.__seenEvents = [];
    const deliver = window.__zavEmit;
    window.__zavEmit = (event, payload) => {
      window.__seenEvents.push([event, JSON.parse(payload), payload]);
      if (deliver) deliver(event, payload);
    };
  }
  return true;`;

// The end of the program's log file, for a failure's message.
function logTail(dataDir, lines = 40) {
  const file = join(dataDir, "logs", "zav-courier.log");
  if (!existsSync(file)) return "(no log file)";
  return `last lines of ${file}:\n` + readFileSync(file, "utf8").trimEnd().split("\n").slice(-lines).join("\n");
}

export async function startProgram(t, { env = {}, program = PROGRAM } = {}) {
  if (!program) throw new Error("ZAV_PROGRAM is not set");
  const home = mkdtempSync(join(tmpdir(), "zav-e2e-"));
  const dataHome = join(home, "data");
  mkdirSync(dataHome);
  const screen = await display();
  // A bus the caller brings (a keyring's) is theirs to end; otherwise the run has its own.
  const bus = env.DBUS_SESSION_BUS_ADDRESS ? undefined : await startSessionBus();
  const run = {
    home,
    dataDir: join(dataHome, APP_ID),
    env: {
      ...process.env,
      DISPLAY: screen.name,
      HOME: home,
      XDG_DATA_HOME: dataHome,
      NO_COLOR: "1",
      NO_AT_BRIDGE: "1",
      ...(bus ? { DBUS_SESSION_BUS_ADDRESS: bus.address } : {}),
      ...env,
    },
    driver: undefined,
    page: undefined,

    async start() {
      this.driver = await startDriver({ env: this.env });
      this.page = await newSession(this.driver, program);
      this.page.onTimeout = () => logTail(this.dataDir);
      await this.page.waitForPage();
      await this.page.execute(RECORD_EVENTS);
    },

    // Ends the session (the main window closes, the program ends) and the driver.
    async stop() {
      if (this.page) await this.page.end().catch(() => {});
      this.page = undefined;
      if (this.driver) {
        const exited = new Promise((resolve) => {
          if (this.driver.child.exitCode !== null) resolve();
          else this.driver.child.once("exit", resolve);
        });
        // The driver ends its program when the session ends; then it is stopped itself.
        await Promise.race([exited, new Promise((r) => setTimeout(r, 500))]);
        this.driver.stop();
      }
      this.driver = undefined;
    },

    async restart() {
      await this.stop();
      await this.start();
    },

    // A command through the page's bridge: the reply envelope {"ok":…,"value"|"error":…}, parsed
    // here so that its members keep the order the back end wrote.
    async invoke(cmd, args = {}) {
      const text = await this.page.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.webkit.messageHandlers.zav.postMessage({cmd: arguments[0], args: arguments[1]})
           .then(done, (e) => done(JSON.stringify({ok: false, error: String(e)})));`,
        [cmd, args],
      );
      return JSON.parse(text);
    },

    events(name) {
      return this.page.execute(
        "return window.__seenEvents.filter((e) => e[0] === arguments[0]).map((e) => e[1]);",
        [name],
      );
    },

    async saveScreenshot(name) {
      const png = await this.page.screenshot();
      const dir = process.env.ZAV_E2E_ARTEFACTS ?? join(home, "artefacts");
      mkdirSync(dir, { recursive: true });
      const path = join(dir, `${name}.png`);
      writeFileSync(path, png);
      return { path, png };
    },
  };
  t.after(async () => {
    await run.stop();
    bus?.stop();
    rmSync(home, { recursive: true, force: true });
  });
  await run.start();
  return run;
}
