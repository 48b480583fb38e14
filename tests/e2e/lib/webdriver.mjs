// A small W3C WebDriver client for WebKitGTK's own driver (WebKitWebDriver), with Node's fetch.
//
// startDriver({env}) starts the driver on a free loopback port, in a process group of its own, with
// the environment the program will get (the driver passes its own environment to the program it
// starts: DISPLAY, XDG_DATA_HOME, ZAV_LOG ...). newSession(driver, program) asks it to start the
// program with --automation. Every request has a time limit, so a program started without
// automation fails the test instead of hanging. stop() ends the driver and the program by process
// group id.
import { spawn } from "node:child_process";
import { createConnection, createServer } from "node:net";

const REQUEST_MS = 30_000;

// Whether 127.0.0.1:port takes a connection now (a server started for a flow is up).
export function acceptsConnections(port) {
  return new Promise((resolve) => {
    const socket = createConnection({ host: "127.0.0.1", port }, () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function request(base, method, path, body, ms = REQUEST_MS) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(ms),
  });
  const reply = await response.json();
  if (!response.ok || (reply.value && reply.value.error)) {
    const error = reply.value ?? reply;
    throw new Error(`${method} ${path}: ${error.error}: ${error.message}`);
  }
  return reply.value;
}

export async function startDriver({ env }) {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env,
    detached: true,
    stdio: ["ignore", process.env.ZAV_E2E_VERBOSE ? "inherit" : "ignore", "inherit"],
  });
  const base = `http://127.0.0.1:${port}`;
  const driver = {
    base,
    child,
    stop() {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
    },
  };
  for (let i = 0; i < 100; ++i) {
    try {
      const status = await request(base, "GET", "/status", undefined, 1000);
      if (status.ready) return driver;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  driver.stop();
  throw new Error("the WebDriver server did not start");
}

export async function newSession(driver, program, args = ["--automation"]) {
  const value = await request(driver.base, "POST", "/session", {
    capabilities: {
      alwaysMatch: {
        browserName: "zav-courier",
        "webkitgtk:browserOptions": { binary: program, args },
      },
    },
  });
  return new Session(driver.base, value.sessionId);
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  call(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  // Runs a script in the page; its return value (JSON-able) is the answer.
  execute(script, args = []) {
    return this.call("POST", "/execute/sync", { script, args });
  }

  // Runs a script whose last argument is the callback to call with the answer.
  executeAsync(script, args = []) {
    return this.call("POST", "/execute/async", { script, args });
  }

  async waitForPage() {
    for (let i = 0; i < 200; ++i) {
      if ((await this.execute("return document.readyState")) === "complete") return;
      await sleep(50);
    }
    throw new Error("the page did not finish loading");
  }

  // Waits until a script answers something truthy; returns that.
  async waitFor(script, args = [], ms = 20_000) {
    const deadline = Date.now() + ms;
    for (;;) {
      const value = await this.execute(script, args);
      if (value) return value;
      if (Date.now() > deadline) {
        // What the program logged meanwhile, where the caller says how to read it: its home folder
        // goes with the test, and the wait alone does not say why.
        const notes = this.onTimeout ? `\n${this.onTimeout()}` : "";
        throw new Error(`timed out waiting for: ${script}${notes}`);
      }
      await sleep(50);
    }
  }

  // A PNG of the window after two animation frames (so it shows the latest state).
  async screenshot() {
    await this.executeAsync(
      "const done = arguments[arguments.length - 1];" +
        "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));",
    );
    return Buffer.from(await this.call("GET", "/screenshot"), "base64");
  }

  url() {
    return this.call("GET", "/url");
  }

  navigate(url) {
    return this.call("POST", "/url", { url });
  }

  async newWindow() {
    const value = await this.call("POST", "/window/new", { type: "window" });
    return value.handle;
  }

  switchTo(handle) {
    return this.call("POST", "/window", { handle });
  }

  windowHandle() {
    return this.call("GET", "/window");
  }

  end() {
    return request(this.base, "DELETE", `/session/${this.id}`, undefined, 10_000);
  }
}
