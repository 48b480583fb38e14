// Self-update in the real program: a copy of this build in a folder of its own checks a manifest
// served over https (python3's http.server behind TLS, tests/support/update_server.py, with a CA
// made here), downloads the second test build (zav-courier-next, a higher version) signed here by
// minisign, installs it in place of the copy, shows the dialog and the banner, and restarts into
// it; the new program then reports its version through app_info.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { click, ready, waitUntil } from "./lib/page.mjs";
import { PROGRAM, startProgram } from "./lib/program.mjs";
import { freePort } from "./lib/webdriver.mjs";

const NEXT = process.env.ZAV_PROGRAM_NEXT;
const SERVER = join(dirname(fileURLToPath(import.meta.url)), "..", "support", "update_server.py");
const NEXT_VERSION = "0.3.7.1";

const run = (tool, args, cwd) => execFileSync(tool, args, { cwd, stdio: ["ignore", "pipe", "pipe"] });

// A CA and a certificate for 127.0.0.1 signed by it.
function testCa(dir) {
  run("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=ZAV e2e CA", "-keyout", "ca.key", "-out", "ca.pem",
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"], dir);
  run("openssl", ["req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out", "server.csr"], dir);
  writeFileSync(join(dir, "server.ext"), "subjectAltName=IP:127.0.0.1\n");
  run("openssl", ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem"], dir);
  return { ca: join(dir, "ca.pem"), cert: join(dir, "server.pem"), key: join(dir, "server.key") };
}

async function startServer(t, root, tls) {
  const port = await freePort();
  const server = spawn("/usr/bin/python3", [SERVER, String(port), root, tls.cert, tls.key], { stdio: ["ignore", "pipe", "inherit"] });
  t.after(() => server.kill("SIGKILL"));
  await new Promise((resolve, reject) => {
    let seen = "";
    server.stdout.on("data", (chunk) => {
      seen += chunk;
      if (seen.includes("ready\n")) resolve();
    });
    server.once("exit", (code) => reject(new Error(`the update server ended (${code})`)));
  });
  return `https://127.0.0.1:${port}`;
}

// A real click (WebDriver pointer actions) in the middle of the first element with that text.
// `ends`: the click ends the program's page (a restart), so the driver's answer may be an error.
async function realClick(page, selector, text, { ends = false } = {}) {
  const at = await waitUntil(page,
    `const e = find(arguments[0], arguments[1]); if (!e || e.disabled) return false;
     e.scrollIntoView({ block: "center" });
     const r = e.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
    [selector, text]);
  const clicked = page.call("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
      { type: "pointerMove", x: at[0], y: at[1], duration: 0 },
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ] }],
  });
  if (ends) return clicked.catch(() => {});
  await clicked;
  await page.call("DELETE", "/actions");
}

test("the program updates itself to a newer signed build and restarts into it", { skip: !NEXT && "ZAV_PROGRAM_NEXT is not set" }, async (t) => {
  // Beside the build, not in /tmp: a sanitizer build is ~0.7 GB a program, and the served one is
  // a link to it rather than a third copy.
  const dir = mkdtempSync(join(dirname(NEXT), "zav-e2e-update-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const app = join(dir, "app");
  const root = join(dir, "served");
  mkdirSync(app);
  mkdirSync(root);
  const program = join(app, "zav-courier");
  copyFileSync(PROGRAM, program);
  chmodSync(program, 0o755);

  // The release: the second build, signed by a key made here, described by a manifest.
  run("minisign", ["-G", "-W", "-p", "key.pub", "-s", "key.sec"], dir);
  const build = join(root, "zav-courier-next");
  linkSync(NEXT, build);
  run("minisign", ["-S", "-s", join(dir, "key.sec"), "-t", `zav-courier ${NEXT_VERSION}`, "-m", build], dir);
  const tls = testCa(dir);
  const base = await startServer(t, root, tls);
  const platform = `linux-${execFileSync("uname", ["-m"], { encoding: "utf8" }).trim()}`;
  writeFileSync(join(root, "latest.json"), JSON.stringify({
    version: NEXT_VERSION,
    notes: "Test release notes.",
    pub_date: "2027-01-01T00:00:00Z",
    platforms: { [platform]: {
      url: `${base}/zav-courier-next`,
      signature: readFileSync(`${build}.minisig`).toString("base64"),
      size: statSync(build).size,
    } },
  }));

  const session = await startProgram(t, {
    program,
    env: {
      ZAV_TEST_UPDATE_URL: `${base}/latest.json`,
      ZAV_TEST_UPDATE_KEY: readFileSync(join(dir, "key.pub"), "utf8"),
      ZAV_TEST_UPDATE_CA: tls.ca,
    },
  });
  await ready(session.page);
  assert.equal((await session.invoke("app_info")).value.version, "0.3.7");

  // Settings → Updates: the state in words, then a check.
  await realClick(session.page, 'button[aria-label="Settings"]');
  await waitUntil(session.page, `return find('[data-field="update-status"]')?.textContent;`);
  await realClick(session.page, "button", "Check for updates");
  const installed = await waitUntil(session.page,
    `return find('[data-field="update-status"]')?.textContent.startsWith("Version ") && find('[data-field="update-status"]').textContent;`, [], 60_000);
  assert.equal(installed, `Version ${NEXT_VERSION} is installed. Restart to start using it.`);
  assert.deepEqual(readFileSync(program), readFileSync(build), "the program file is the new build");
  assert.equal(statSync(program).mode & 0o777, 0o755);
  assert.ok(existsSync(`${program}.exe.old`));
  const sent = await session.events("update-status");
  assert.deepEqual(sent.at(-1), { state: "installed", version: NEXT_VERSION, notes: "Test release notes." });

  // The prompt over everything: Later puts it off and leaves the banner.
  await realClick(session.page, '[role="dialog"][aria-label="Settings"] button', "Cancel");
  const prompt = await waitUntil(session.page, `return find('[role="dialog"][aria-label="Update installed"]')?.textContent;`);
  assert.match(prompt, new RegExp(`ZAV Courier ${NEXT_VERSION.replaceAll(".", "\\.")} has been installed\\. Restart the app to start using it\\.`));
  assert.match(prompt, /Test release notes\./);
  await session.saveScreenshot("update-1-installed");
  await realClick(session.page, '[role="dialog"][aria-label="Update installed"] button', "Later");
  const banner = await waitUntil(session.page, `return find('.update-banner[role="status"]')?.textContent;`);
  assert.equal(banner, `ZAV Courier ${NEXT_VERSION} is installed. Restart to start using it.Restart now`);
  await session.saveScreenshot("update-2-banner");

  // Restart now: the program ends its loop and runs the new file in the same process.
  const log = join(session.dataDir, "logs", "zav-courier.log");
  await realClick(session.page, ".update-banner button", "Restart now", { ends: true });
  const deadline = Date.now() + 30_000;
  while (!readFileSync(log, "utf8").includes(`ZAV Courier ${NEXT_VERSION} starting on linux`)) {
    if (Date.now() > deadline) throw new Error(`no restart into ${NEXT_VERSION}:\n${readFileSync(log, "utf8").slice(-3000)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  // The restarted program removes the old file at start.
  for (let i = 0; i < 100 && existsSync(`${program}.exe.old`); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(!existsSync(`${program}.exe.old`), "the old file is removed at the next start");

  // A fresh session on the same program file reads the new version through app_info.
  await session.restart();
  await ready(session.page);
  assert.equal((await session.invoke("app_info")).value.version, NEXT_VERSION);
  assert.equal(await waitUntil(session.page, `return find('[data-field="version"]')?.textContent;`), NEXT_VERSION);
});
