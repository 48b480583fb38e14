// The command table in the real program, driven through WebDriver under Xvfb: commands answer from
// the program's own state, argument failures come back as the table's plain texts, unknown names
// as the bridge's, and a window not named for commands reaches none of them.
import assert from "node:assert/strict";
import { test } from "node:test";

import { startProgram } from "./lib/program.mjs";

test("the page reaches the program's commands by name, with their answers and errors", async (t) => {
  const run = await startProgram(t);
  const info = await run.invoke("app_info", { ignored: [1] });
  const { protocols, ...program } = info.value;
  assert.deepEqual({ ok: info.ok, value: program }, { ok: true, value: { version: "0.3.7", platform: "linux", data_dir: run.dataDir } });
  assert.deepEqual(protocols[0], { protocol: "sftp", family: "sftp", default_port: 22, tls: "none", proxy: true, key_login: true, anonymous: false });
  // A command backed by the application state the set-up registered.
  const logs = await run.invoke("get_logs");
  assert.equal(logs.ok, true);
  assert.match(logs.value[0].message, /^ZAV Courier 0\.3\.7 starting on linux/);

  const cases = [
    ["auth_prompt_answer", {}, "invalid args `id` for command `auth_prompt_answer`: command auth_prompt_answer missing required key id"],
    ["auth_prompt_answer", { id: 5 }, "invalid args `id` for command `auth_prompt_answer`: invalid type: integer `5`, expected a string"],
    ["auth_prompt_answer", { id: "x", answers: "no" }, "invalid args `answers` for command `auth_prompt_answer`: invalid type: string \"no\", expected a sequence"],
    ["App_info", {}, "Command App_info not found"],
    ["app_info ", {}, "Command app_info  not found"],
  ];
  for (const [cmd, args, error] of cases) assert.deepEqual(await run.invoke(cmd, args), { ok: false, error }, cmd);

  // A body's own failure is a CommandError object.
  const refused = await run.invoke("auth_prompt_answer", { id: "nobody-asked", answers: null });
  assert.deepEqual(refused, {
    ok: false,
    error: { code: "INVALID_INPUT", message: "invalid input: this login prompt is not waiting for an answer", retryable: false },
  });

  // Another window shows the page but reaches no command, not even a quick one.
  const main = await run.page.windowHandle();
  await run.page.switchTo(await run.page.newWindow());
  await run.page.waitForPage();
  assert.deepEqual(await run.invoke("get_logs"), { ok: false, error: "Command get_logs not allowed by ACL" });
  await run.page.switchTo(main);
  assert.equal((await run.invoke("clear_logs")).ok, true);
});
