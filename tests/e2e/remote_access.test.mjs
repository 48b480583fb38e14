// Remote access to this computer in the real program against our fake server's relay: the Settings
// dialog's section shows the status, "Add a folder…" adds the folder the file dialog answers (named
// after its last component, remote access switched on), the status asks for a save, and after
// Save the host is on the relay with that folder and the section says so.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { act, click, ready, waitUntil } from "./lib/page.mjs";
import { startKeyring, startOrgServer } from "./lib/org_server.mjs";
import { startProgram } from "./lib/program.mjs";

const statusText = `return document.querySelector('[data-field="remote-access-status"]')?.textContent ?? null;`;

test("a folder shared from the Settings dialog goes on the relay", async (t) => {
  const org = await startOrgServer(t);
  const bus = await startKeyring(t);
  const answers = join(tmpdir(), `zav-remote-dialogs-${process.pid}`);
  t.after(() => rmSync(answers, { force: true }));
  const run = await startProgram(t, { env: { DBUS_SESSION_BUS_ADDRESS: bus, ZAV_TEST_DIALOG_ANSWERS: answers } });
  const shared = join(run.home, "Holiday Photos");
  mkdirSync(shared);
  writeFileSync(join(shared, "beach.jpg"), "jpeg");
  writeFileSync(answers, `${JSON.stringify(shared)}\n`);
  await ready(run.page);
  assert.equal((await run.invoke("org_set_server", { url: org.url })).ok, true);
  const signedIn = await run.invoke("org_test_sign_in", { trellumId: "t-1" });
  assert.equal(signedIn.ok, true, JSON.stringify(signedIn));
  await run.restart();
  await ready(run.page);

  await click(run.page, 'button[aria-label="Settings"]');
  await waitUntil(run.page, `return find("h3", "Remote access to this computer") !== undefined;`);
  await waitUntil(run.page, `${statusText.replace("return ", "const s = ")} return s === "Sign in to your organisation to use remote access." || s === "Remote access is off.";`);
  await click(run.page, "button", "Add a folder…");
  await waitUntil(run.page, `return document.querySelector('[aria-label="Name on your other devices"]')?.value === "Holiday Photos";`);
  assert.equal(await act(run.page, `return document.querySelector('input[name="remoteAccessEnabled"]').checked;`), true);
  assert.equal(await act(run.page, statusText), "Save to apply your changes.");
  await run.saveScreenshot("remote-access-unsaved");
  await click(run.page, "button", "Save");
  // The dialog closes only once the saved settings are read back, which can come after the host has
  // reached the relay: opening Settings before then would be undone by that close.
  await waitUntil(run.page, `return find("h3", "Remote access to this computer") === undefined;`);

  // On the relay with its folder, and the section says so when opened again.
  let hello = null;
  for (let i = 0; i < 200 && !hello; ++i) {
    hello = Object.values((await org.control("GET", "relay")).hosts)[0] ?? null;
    if (!hello) await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(hello, "the host reached the relay");
  assert.deepEqual(hello.folders, [{ name: "Holiday Photos", read_only: false }]);
  await click(run.page, 'button[aria-label="Settings"]');
  await waitUntil(run.page, `${statusText.replace("return ", "const s = ")} return s === "On: your other devices can open this folder while this computer is on.";`);
  await run.saveScreenshot("remote-access-on");
});
