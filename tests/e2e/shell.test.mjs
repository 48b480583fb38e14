// The application shell in the real program, driven through WebDriver under Xvfb: start-up order,
// engine events and log records reaching the page, the bridge's refusals, and shut-down.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { display } from "./lib/display.mjs";
import { PROGRAM, startProgram } from "./lib/program.mjs";

const START_LINE = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00 info {2}zav_courier_lib ZAV Courier 0\.3\.7 starting on linux \(\S+\)$/;

// Statements on the program's database while it is not running (python3's sqlite3 module).
function sql(db, statements) {
  return execFileSync("python3", ["-c", `
import json, sqlite3, sys
con = sqlite3.connect(sys.argv[1])
out = [con.execute(s).fetchall() for s in json.loads(sys.argv[2])]
con.commit()
print(json.dumps(out))`, db, JSON.stringify(statements)], { encoding: "utf8" });
}

function jobRow(id, state, nextAttemptAt = "NULL") {
  return `INSERT INTO transfer_jobs (id, profile_id, direction, local_path, remote_path, is_dir, state,
            conflict_policy, verify, max_attempts, next_attempt_at, created_at, updated_at, attempts)
          VALUES ('${id}', 'no-such-site', 'download', '/tmp/x', '/x', 0, '${state}', 'overwrite', 0, 3,
                  ${nextAttemptAt}, 1, 1, 1)`;
}

const fileMode = (path) => statSync(path).mode & 0o777;

test("start-up: log line first, database made, interrupted jobs queued again, events reach the page", async (t) => {
  const run = await startProgram(t);
  const db = join(run.dataDir, "zav-courier.db");
  const logFile = join(run.dataDir, "logs", "zav-courier.log");
  assert.ok(existsSync(db), "the database is created in the data folder");
  const firstLines = readFileSync(logFile, "utf8").split("\n");
  assert.match(firstLines[0], START_LINE);
  assert.equal(fileMode(logFile), 0o600);
  assert.equal(fileMode(join(run.dataDir, "logs")), 0o700);

  const logs = await run.invoke("get_logs");
  assert.equal(logs.ok, true);
  assert.equal(logs.value[0].message, firstLines[0].split(" zav_courier_lib ")[1]);
  assert.deepEqual(Object.keys(logs.value[0]), ["seq", "ts", "level", "target", "message"]);

  // A job the last run left "active" (as a killed process does).
  await run.stop();
  sql(db, [jobRow("left-active", "active")]);
  await run.start();

  const logText = readFileSync(logFile, "utf8");
  const runs = logText.split("\n").filter((l) => START_LINE.test(l));
  assert.equal(runs.length, 2, "each start appends its own start line");
  const second = logText.slice(logText.lastIndexOf(runs[1]));
  assert.match(second, /queue: recovered 1 interrupted transfer\(s\); they will resume/);
  // Put back to "queued" with a raised version before anything else could see it (the scheduler may
  // have run it since: its site does not exist, so it cannot stay "active").
  const [[state, version]] = JSON.parse(sql(db, ["SELECT state, version FROM transfer_jobs WHERE id = 'left-active'"]))[0];
  assert.notEqual(state, "active");
  assert.ok(version >= 1, `version ${version}`);

  // A job whose retry is due, put in while the page listens: the scheduler wakes it and the change
  // reaches the page as "engine".
  sql(db, [jobRow("waits", "retry_wait", Math.floor(Date.now() / 1000) - 1)]);
  const updated = await run.page.waitFor(
    `return window.__seenEvents.find((e) => e[0] === "engine" && e[1].type === "job_updated" &&
                                         e[1].job.id === "waits") ?? null;`,
  );
  assert.equal(updated[1].job.profile_id, "no-such-site");
  assert.deepEqual(Object.keys(JSON.parse(updated[2])), ["type", "job"]);
  const { path } = await run.saveScreenshot("shell-start");
  assert.ok(statSync(path).size > 1000);
});

test("the bridge refuses foreign windows, ungranted shell commands and navigation away", async (t) => {
  const run = await startProgram(t);
  // The program's own commands and a granted window command answer from the main window.
  assert.equal((await run.invoke("app_info")).value.version, "0.3.7");
  assert.deepEqual(await run.invoke("plugin:window|title"), { ok: true, value: "ZAV Courier" });
  for (const cmd of ["plugin:notification|notify", "plugin:window|set_size", "plugin:dialog|message",
                     "plugin:opener|open_url"]) {
    assert.deepEqual(await run.invoke(cmd), { ok: false, error: `Command ${cmd} not allowed by ACL` }, cmd);
  }

  // Leaving the page is refused; the refusal's log record reaches the page as "log".
  await run.page.execute("location.href = 'http://127.0.0.1:5999/elsewhere'; return true;");
  const logged = await run.page.waitFor(
    `return window.__seenEvents.find((e) => e[0] === "log" && e[1].message.includes("navigation to")) ?? null;`,
  );
  assert.match(logged[1].message, /window main: navigation to http:\/\/127\.0\.0\.1:5999\/elsewhere refused/);
  assert.equal(await run.page.url(), "zav://localhost/index.html");

  // Another window (not "main" or "editor") shows the page but reaches no command.
  const main = await run.page.windowHandle();
  await run.page.switchTo(await run.page.newWindow());
  await run.page.waitForPage();
  assert.deepEqual(await run.invoke("app_info"), { ok: false, error: "Command app_info not allowed by ACL" });
  await run.page.switchTo(main);
});

test("file dialogs are granted and, under automation, answered from the test's queue", async (t) => {
  const answers = join(tmpdir(), `zav-dialogs-${process.pid}`);
  writeFileSync(answers, '"/tmp/picked.txt"\n["/tmp/a","/tmp/b"]\n');
  t.after(() => rmSync(answers, { force: true }));
  const run = await startProgram(t, { env: { ZAV_TEST_DIALOG_ANSWERS: answers } });
  assert.deepEqual(await run.invoke("plugin:dialog|save", { options: { defaultPath: "/tmp/x.txt" } }),
                   { ok: true, value: "/tmp/picked.txt" });
  assert.deepEqual(await run.invoke("plugin:dialog|open", { options: { multiple: true } }),
                   { ok: true, value: ["/tmp/a", "/tmp/b"] });
  assert.deepEqual(await run.invoke("plugin:dialog|open", {}), { ok: true, value: null });
  const bad = await run.invoke("plugin:dialog|open", { options: { multiple: "yes" } });
  assert.equal(bad.ok, false);
  assert.match(bad.error, /^invalid args for command plugin:dialog\|open: /);
});

test("a login prompt answer for an id that is not waiting is refused", async (t) => {
  const run = await startProgram(t);
  const reply = await run.invoke("auth_prompt_answer", { id: "nobody-asked", answers: ["123456"] });
  assert.equal(reply.ok, false);
  assert.equal(reply.error.code, "INVALID_INPUT");
  assert.match(reply.error.message, /not waiting for an answer/);
  assert.deepEqual(await run.invoke("clear_logs"), { ok: true, value: null });
  assert.deepEqual((await run.invoke("get_logs")).value, []);
});

test("shut-down: closing the window stops the engine and ends the program; nothing is lost", async (t) => {
  const run = await startProgram(t);
  const db = join(run.dataDir, "zav-courier.db");
  await run.stop();
  sql(db, [jobRow("kept", "paused")]);
  await run.start();
  const programs = () => {
    try {
      return execFileSync("pgrep", ["-P", String(run.driver.child.pid), "zav-courier"], { encoding: "utf8" }).trim();
    } catch {
      return "";  // pgrep finds none
    }
  };
  assert.notEqual(programs(), "", "the driver started the program");
  await run.page.end();
  run.page = undefined;
  // The program ends by itself once its window is gone.
  for (let i = 0; i < 200 && programs() !== ""; ++i) await new Promise((r) => setTimeout(r, 50));
  assert.equal(programs(), "");
  const rows = JSON.parse(sql(db, ["SELECT id, state FROM transfer_jobs ORDER BY id"]))[0];
  assert.deepEqual(rows, [["kept", "paused"]]);
  const log = readFileSync(join(run.dataDir, "logs", "zav-courier.log"), "utf8");
  assert.doesNotMatch(log, / error /);
});

test("a set-up that cannot open its data folder ends the program with status 101 before any command runs", async (t) => {
  const home = mkdtempSync(join(tmpdir(), "zav-e2e-blocked-"));
  const blocked = join(home, "data");
  writeFileSync(blocked, "a file where the data folder's parent should be");
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const screen = await display();
  const ran = spawnSync(PROGRAM, [], {
    env: { ...process.env, DISPLAY: screen.name, HOME: home, XDG_DATA_HOME: blocked, NO_AT_BRIDGE: "1" },
    encoding: "utf8",
    timeout: 60_000,
  });
  assert.equal(ran.status, 101, ran.stderr);
  assert.match(ran.stderr, /^Failed to setup app: /m);
});
