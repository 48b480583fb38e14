// The AI connections in the Settings of the real program, against our fake provider and a private
// Secret Service: a connection added from a preset, its models loaded and one picked, tested, saved
// with a key (which goes to the keychain, never into the settings), and tested again with the key
// left to the keychain. Then a whole conversation in the AI Assistant tab with a site connected
// over a real sshd: a read that runs unasked inside the open server folder, a write the user
// approves (the server's file then holds the new text), and an answer with markup shown as text.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { startFakeAi, startKeyring } from "./lib/fake_ai.mjs";
import { act, click, pressKeys, ready, realClick, waitUntil } from "./lib/page.mjs";
import { startProgram } from "./lib/program.mjs";
import { startSshd } from "./lib/sshd.mjs";
import { connectSshdSite } from "./lib/sshd_site.mjs";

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

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
// One OpenAI-compatible reply of the fake: text and tool calls.
const openAiReply = (content, calls = []) => ({
  json: {
    model: "fake-gpt-1",
    choices: [{
      finish_reason: calls.length ? "tool_calls" : "stop",
      message: {
        role: "assistant",
        content,
        tool_calls: calls.map(([id, name, input]) => ({ id, type: "function", function: { name, arguments: JSON.stringify(input) } })),
      },
    }],
  },
});

test("a conversation in the AI Assistant tab reads a file, writes it once approved and shows markup as text", async (t) => {
  const ai = await startFakeAi(t);
  const sshd = await startSshd(t);
  const server = mkdtempSync(join(tmpdir(), "zav-e2e-chat-"));
  t.after(() => rmSync(server, { recursive: true, force: true }));
  const page = join(server, "index.html");
  writeFileSync(page, "<h1>Helo</h1>\n");
  const fixed = "<h1>Hello</h1>\n";
  const answer = 'Fixed it. <b>bold</b> <script>document.title="owned"</script><img src=x onerror="document.title=1">';
  const replies = (keyPath) => [
    openAiReply("Let me look.", [["c0", "list_folder", { side: "remote", path: server }], ["c1", "read_text_file", { side: "remote", path: page }]]),
    openAiReply("I'll fix the typo.", [["c2", "write_text_file", { side: "remote", path: page, content: fixed, summary: "Fix the typo" }]]),
    openAiReply(answer),
    openAiReply("", [["k1", "read_text_file", { side: "local", path: keyPath }]]),
    openAiReply("Understood."),
  ];

  const bus = await startKeyring(t);
  const run = await startProgram(t, { env: { DBUS_SESSION_BUS_ADDRESS: bus } });
  const key = join(run.home, ".ssh", "id_ed25519");
  mkdirSync(join(run.home, ".ssh"));
  writeFileSync(key, "PRIVATE KEY OF THE TEST\n", { mode: 0o600 });
  ai.script("chat", replies(key));
  await ready(run.page);

  // The connection added from the assistant's empty tab through the AI connections dialog.
  await realClick(run.page, ".panel-tabs button", "AI Assistant");
  await realClick(run.page, ".ai-empty button", "Add an AI connection");
  await realClick(run.page, ".ai-connections button", "Add AI connection");
  await act(run.page, `type(document.querySelector('[name="aiPreset"]'), "custom"); return true;`);
  await waitUntil(run.page, `return document.querySelector('[name="aiBaseUrl"]')?.value === "";`);
  await realType(run.page, '[name="aiBaseUrl"]', ai.base("chat"));
  await realType(run.page, '[name="aiModel"]', "fake-gpt-1");
  await realClick(run.page, ".ai-form button", "Save connection");
  await waitUntil(run.page, `return document.querySelector('.ai-form') === null;`);
  await realClick(run.page, '[role="dialog"] button', "Done");
  await waitUntil(run.page, `return document.querySelector('select[aria-label="AI assistant"]')?.selectedOptions[0]?.textContent === "Other (OpenAI-compatible) · fake-gpt-1";`);

  // Connected to the site, its pane at the server's folder.
  await connectSshdSite(run.page, sshd, "Chat site", server);
  await waitUntil(run.page, `return document.querySelector('[data-side="remote"] [role="row"][data-name="index.html"]') !== null;`);

  // The question typed and sent with Enter.
  await realClick(run.page, '.panel-tabs button', "AI Assistant");
  const box = 'textarea[aria-label="Message the AI"]';
  await realClick(run.page, box);
  const keys = [..."Fix the typo in index.html", "\uE007"].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }]);
  await run.page.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: keys }] });
  await run.page.call("DELETE", "/actions");

  // The read ran unasked; the write waits as a card naming the exact path and showing the change.
  await waitUntil(run.page, `return find('.ai-card-actions button', "Approve") !== undefined;`);
  assert.equal(await act(run.page, `return document.querySelector(arguments[0]).value;`, [box]), "");
  const activity = await act(run.page, `return [...document.querySelectorAll('.ai-activity')].map((e) => e.textContent);`);
  assert.deepEqual(activity, [`Listed ${server} (1 items)`, `Read ${page} (14 B)`]);
  const card = await act(run.page, `return [...document.querySelectorAll('.ai-card .ai-detail')].map((e) => e.textContent);`);
  assert.deepEqual(card, [page, "Fix the typo"]);
  assert.equal(await act(run.page, `return document.querySelector('.ai-card-title').textContent;`), "Edit index.html on Chat site");
  assert.equal(await act(run.page, `return document.querySelector('.ai-diff').textContent;`), "+ <h1>Hello</h1>\n- <h1>Helo</h1>\n  ");
  assert.equal(sha256(readFileSync(page)), sha256("<h1>Helo</h1>\n"), "nothing written before the approval");
  await run.saveScreenshot("ai-chat-proposal");
  await realClick(run.page, ".ai-card-actions button", "Approve");

  // Approved: the file on the server holds the new text; the answer's markup is text.
  await waitUntil(run.page, `return [...document.querySelectorAll('.ai-bubble.assistant')].length === 3;`);
  assert.equal(sha256(readFileSync(page)), sha256(fixed));
  assert.equal(await act(run.page, `return document.querySelector('.ai-card-result').textContent;`), `Approved. Saved ${page} (15 bytes).`);
  const bubbles = await act(run.page, `return [...document.querySelectorAll('.ai-bubble')].map((e) => e.textContent);`);
  assert.deepEqual(bubbles, ["Fix the typo in index.html", "Let me look.", "I'll fix the typo.", answer]);
  assert.equal(await act(run.page, `return document.querySelectorAll('.ai-log script, .ai-log img, .ai-log b').length;`), 0);
  assert.notEqual(await act(run.page, `return document.title;`), "owned");
  await waitUntil(run.page, `return document.querySelector('[aria-label="Working"]') === null;`);

  // What the service was sent: the whole conversation each turn, the read's text and the write's result.
  const sent = ai.requests("chat").map((r) => JSON.parse(r.body));
  assert.equal(sent.length, 3);
  assert.equal(sent[0].tools.length, 6);
  assert.match(sent[0].messages[0].content, /^You are the assistant inside ZAV Courier/);
  const results = sent[2].messages.filter((m) => m.role === "tool").map((m) => [m.tool_call_id, m.content]);
  assert.equal(results[0][0], "c0");
  assert.match(results[0][1], /\nfile\tindex\.html\t14 B\t/);
  assert.deepEqual(results.slice(1), [["c1", "<h1>Helo</h1>\n"], ["c2", `Saved ${page} (15 bytes).`]]);
  await run.saveScreenshot("ai-chat");

  // A read of a key file asks first, naming the path; declined, the service is told so and the key
  // never leaves the computer.
  await realClick(run.page, box);
  const again = [..."Show me my SSH key", "\uE007"].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }]);
  await run.page.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: again }] });
  await run.page.call("DELETE", "/actions");
  await waitUntil(run.page, `return find('.ai-card-actions button', "Decline") !== undefined;`);
  const asked = await act(run.page, `return [...document.querySelectorAll('.ai-card')].at(-1).textContent;`);
  assert.match(asked, new RegExp(`^Read the file ${key} on this computer${key}Asked because it may hold keys or credentials`));
  await realClick(run.page, ".ai-card-actions button", "Decline");
  await waitUntil(run.page, `return find('.ai-bubble.assistant', "Understood.") !== undefined;`);
  assert.equal(await act(run.page, `return [...document.querySelectorAll('.ai-card-result')].at(-1).textContent;`), "Declined.");
  const last = JSON.parse(ai.requests("chat").at(-1).body);
  assert.deepEqual(last.messages.filter((m) => m.role === "tool").at(-1), {
    role: "tool", tool_call_id: "k1", content: "Error: The user did not allow this read.",
  });
  assert.equal(ai.requests("chat").some((r) => r.body.includes("PRIVATE KEY OF THE TEST")), false);
  await run.saveScreenshot("ai-chat-declined");
});
