// The AI connections in the Settings of the real program, against our fake provider and a private
// Secret Service: a connection added from a preset, its models loaded and one picked, tested, saved
// with a key (which goes to the keychain, never into the settings), and tested again with the key
// left to the keychain.
import assert from "node:assert/strict";
import { test } from "node:test";

import { startFakeAi, startKeyring } from "./lib/fake_ai.mjs";
import { act, click, pressKeys, ready, realClick, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";

// Types the text key by key into the field (a real click puts the caret there first), then Tab
// moves on, as a user would (which also closes the field's list of suggestions).
async function realType(page, selector, text) {
  await realClick(page, selector);
  await pressKeys(page, text + "\uE004");
}

const status = (page) => waitUntil(page, `return document.querySelector('[data-field="aiStatus"]')?.textContent.trim();`);

test("an AI connection is added, its models loaded, tested and saved with its key in the keychain", async (t) => {
  const ai = await startFakeAi(t);
  const bus = await startKeyring(t);
  const run = await startProgram(t, { env: { DBUS_SESSION_BUS_ADDRESS: bus } });
  await ready(run.page);
  await click(run.page, 'button[aria-label="Settings"]');
  await waitUntil(run.page, `return find('.ai-connections h3', "AI connections") !== undefined;`);
  assert.match(await act(run.page, `return document.querySelector('.ai-connections p').textContent;`),
               /API keys are stored in the system keychain, never in settings files\./);

  // A new connection starts from the first preset; "Other" takes over its name and empties the address.
  await realClick(run.page, ".ai-connections button", "Add AI connection");
  await waitUntil(run.page, `return document.querySelector('[name="aiPreset"]')?.value === "claude";`);
  assert.equal(await act(run.page, `return document.querySelector('[name="aiName"]').value;`), "Claude (Anthropic)");
  await act(run.page, `type(document.querySelector('[name="aiPreset"]'), "custom"); return true;`);
  await waitUntil(run.page, `return document.querySelector('[name="aiName"]').value === "Other (OpenAI-compatible)";`);
  assert.equal(await act(run.page, `return document.querySelector('[name="aiBaseUrl"]').value;`), "");
  assert.equal(await act(run.page, `return find('.ai-form button', "Load models").disabled;`), true);
  await realType(run.page, '[name="aiBaseUrl"]', ai.base("flow"));

  // Load models: the ids sorted, offered for the Model field.
  await realClick(run.page, ".ai-form button", "Load models");
  assert.equal(await status(run.page), "3 models available. Pick one from the Model list.");
  assert.deepEqual(await act(run.page, `return [...document.querySelectorAll('.ai-form datalist option')].map((o) => o.value);`),
                   ["alpha-small", "mid-7b", "zeta-large"]);
  assert.equal(await act(run.page, `return find('.ai-form button', "Test").disabled;`), true);
  await realType(run.page, '[name="aiModel"]', "mid-7b");

  // Test: who answered, in the status line.
  await realClick(run.page, ".ai-form button", "Test");
  assert.equal(await status(run.page), "fake-gpt-1 answered: connected");
  let sent = ai.requests("flow");
  assert.deepEqual(sent.map((r) => `${r.method} ${r.path}`), ["GET /models", "POST /chat/completions"]);
  assert.equal(JSON.parse(sent[1].body).model, "mid-7b");
  assert.equal(sent[1].headers.authorization, undefined);

  // Saved with a key: listed in use with its key saved; the key is in the keychain only.
  await realType(run.page, '[name="aiKey"]', "sk-e2e-secret");
  await realClick(run.page, ".ai-form button", "Save connection");
  assert.equal(await waitUntil(run.page, `return find('.toast .text')?.textContent;`), "Saved Other (OpenAI-compatible)");
  await waitUntil(run.page, `return find('.ai-list .key-state', "Key saved") !== undefined;`);
  const row = await act(run.page, `return document.querySelector('.ai-list li').textContent;`);
  assert.match(row, /Other \(OpenAI-compatible\)In use/);
  assert.match(row, /mid-7b/);
  const settings = await run.invoke("get_settings");
  assert.equal(settings.ok, true);
  assert.equal(settings.value.aiConnections[0].baseUrl, ai.base("flow"));
  assert.equal(JSON.stringify(settings).includes("sk-e2e-secret"), false);
  const present = await run.invoke("ai_keys_present");
  assert.deepEqual(present.value, [settings.value.aiConnections[0].id]);
  await run.saveScreenshot("ai-connections");

  // Edited again with the key field left empty: the test uses the key from the keychain.
  await realClick(run.page, ".ai-list button", "Edit");
  assert.equal(await act(run.page, `return document.querySelector('[name="aiKey"]').placeholder;`), "Saved in keychain (type to replace)");
  await realClick(run.page, ".ai-form button", "Test");
  assert.equal(await status(run.page), "fake-gpt-1 answered: connected");
  sent = ai.requests("flow");
  assert.equal(sent.at(-1).headers.authorization, "Bearer sk-e2e-secret");
  await run.saveScreenshot("ai-connections-test");

  // Another address without typing the key again: the stored key stays with the saved address, the
  // refusal shows in the status line, and saving the new address drops the old key.
  ai.script("moved", [{ status: 401, json: { error: { message: "no key given" } } }]);
  await act(run.page, `type(document.querySelector('[name="aiBaseUrl"]'), arguments[0]); return true;`, [ai.base("moved")]);
  await realClick(run.page, ".ai-form button", "Test");
  assert.equal(await status(run.page), "authentication failed: Other (OpenAI-compatible) rejected the API key: no key given");
  assert.equal(await act(run.page, `return document.querySelector('[data-field="aiStatus"]').className;`), "wide status bad");
  assert.equal(ai.requests("moved").at(-1).headers.authorization, undefined);
  await realClick(run.page, ".ai-form button", "Save connection");
  await waitUntil(run.page, `return document.querySelector('.ai-form') === null;`);
  assert.deepEqual((await run.invoke("ai_keys_present")).value, []);
  assert.equal(await act(run.page, `return document.querySelector('.ai-list .key-state').textContent;`), "");

  // Removed after the confirmation: the list is empty and nothing is in use.
  await realClick(run.page, '.ai-list button[aria-label="Remove Other (OpenAI-compatible)"]');
  await waitUntil(run.page, `return find('[role="dialog"] h2', "Remove AI connection") !== undefined;`);
  assert.match(await act(run.page, `return find('[role="dialog"] h2', "Remove AI connection").closest('[role="dialog"]').textContent;`),
               /Remove “Other \(OpenAI-compatible\)” and delete its API key from this computer\?/);
  await realClick(run.page, '[role="dialog"] button.danger', "Remove");
  await waitUntil(run.page, `return document.querySelector('.ai-list li') === null;`);
  const after = await run.invoke("get_settings");
  assert.deepEqual(after.value.aiConnections, []);
  assert.equal(after.value.aiActive, null);
});
