// The organisation in the real program against our fake server: the sign-in cover shows the
// browser code, the server approves it, the cover goes and the Messages tab appears; a message from
// the admins is read (and marked read on the server), a reply goes out with Ctrl+Enter; the
// session is restored at the next start; the Settings dialog's Sign out brings the cover back.
import assert from "node:assert/strict";
import { test } from "node:test";

import { act, click, ready, waitUntil } from "./lib/page.mjs";
import { startKeyring, startOrgServer } from "./lib/org_server.mjs";
import { startProgram } from "./lib/program.mjs";

const text = (page, selector) => act(page, `return document.querySelector(arguments[0])?.textContent ?? null;`, [selector]);

test("device-code sign-in, the Messages tab, a message read and answered, the session restored", async (t) => {
  const org = await startOrgServer(t);
  const bus = await startKeyring(t);
  await org.control("POST", "state", {
    config: { name: "Test Org", trellum_client_id: "c-1" },
    messages: [
      { id: 7, from_user_id: "a9", from_name: "Bo Admin", audience: "all", body: "Welcome to the design team", at: 1767225600, read: false },
    ],
    sites: [{ id: "d1", name: "Team files", level: "upload", protocol: "sftp", host: "127.0.0.1" }],
  });
  const run = await startProgram(t, { env: { DBUS_SESSION_BUS_ADDRESS: bus } });
  await ready(run.page);
  const set = await run.invoke("org_set_server", { url: org.url });
  assert.equal(set.ok, true, JSON.stringify(set));
  // The server is read back at the next start, which shows the sign-in cover.
  await run.restart();
  await ready(run.page);
  await waitUntil(run.page, `return find(".org-card h1", "Sign in to Test Org") !== undefined;`);
  await run.saveScreenshot("org-sign-in");

  await click(run.page, "button", "Sign in or sign up with Trellum");
  const code = await waitUntil(run.page, `return document.querySelector('[data-field="device-code"]')?.textContent;`);
  assert.match(code, /^WXYZ-\d+$/);
  assert.equal(await text(run.page, '[data-field="device-url"]'), `${org.url}/device?code=${code}`);
  await run.saveScreenshot("org-device-code");
  await org.control("POST", `approve/${code}`);

  // Signed in: the cover goes, the Messages tab shows the unread count.
  await waitUntil(run.page, `return document.querySelector(".org-cover") === null;`, [], 30_000);
  await waitUntil(run.page, `return find('[role="tab"]', "Messages1") !== undefined;`);
  await click(run.page, '[role="tab"]', "Messages1");
  await waitUntil(run.page, `return find(".message-body", "Welcome to the design team") !== undefined;`);
  assert.match(await text(run.page, ".message-meta"), /^Bo Admin · to everyone · /);
  // Read while the tab is open: the badge goes and the server hears of it.
  await waitUntil(run.page, `return find('[role="tab"]', "Messages") !== undefined;`);
  // (An inbox read before the first mark arrived is marked again: every mark names message 7.)
  const readMarks = (await org.control("GET", "requests")).filter((r) => r.path === "/api/v1/messages/read");
  assert.ok(readMarks.length >= 1);
  for (const r of readMarks) assert.deepEqual(JSON.parse(r.body), { ids: [7] });

  // A reply typed into the box and sent with Ctrl+Enter (real keys).
  await act(run.page, `document.querySelector('textarea[aria-label="Message"]').focus(); return true;`);
  await run.page.call("POST", "/actions", {
    actions: [{
      type: "key", id: "keyboard",
      actions: [..."Thanks!"].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }]),
    }],
  });
  await run.page.call("POST", "/actions", {
    actions: [{
      type: "key", id: "keyboard",
      actions: [{ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "\uE007" }, { type: "keyUp", value: "\uE007" }, { type: "keyUp", value: "\uE009" }],
    }],
  });
  await waitUntil(run.page, `return find(".message.own .message-body", "Thanks!") !== undefined;`);
  assert.equal(await act(run.page, `return document.querySelector('textarea[aria-label="Message"]').value;`), "");
  const sent = (await org.control("GET", "requests")).filter((r) => r.method === "POST" && r.path === "/api/v1/messages");
  assert.deepEqual(sent.map((r) => JSON.parse(r.body)), [{ body: "Thanks!" }]);
  await run.saveScreenshot("org-messages");

  // The department site arrived with the sign-in.
  const profiles = (await run.invoke("list_profiles")).value;
  assert.ok(JSON.stringify(profiles).includes('"org:d1"'));

  // The next start is still signed in.
  await run.restart();
  await ready(run.page);
  await waitUntil(run.page, `return find('[role="tab"]', "Messages") !== undefined;`);
  const status = (await run.invoke("org_status")).value;
  assert.equal(status.signed_in, true);
  assert.equal(status.user.name, "Ann Member");

  // The Settings dialog names the user; its Sign out brings the cover back.
  await click(run.page, 'button[aria-label="Settings"]');
  await waitUntil(run.page, `return find('[data-field="org-user"]', "Signed in: Ann Member · Design · member") !== undefined;`);
  assert.equal(await text(run.page, '[data-field="org-server"]'), org.url);
  await run.saveScreenshot("org-settings");
  await click(run.page, "button", "Sign out");
  await waitUntil(run.page, `return find(".org-card h1", "Sign in to Test Org") !== undefined;`);
  assert.equal(await act(run.page, `return find('[role="tab"]', "Messages") === undefined;`), true);
});
