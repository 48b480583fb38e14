import { describe, expect, it, vi } from "vitest";
import {
  activeChoice,
  AssistantConversation,
  choiceList,
  lineDiff,
  NO_CONNECTION,
  NO_ORG_ASSISTANT,
  proposalDiffLines,
  systemPrompt,
  type Block,
  type ChatItem,
  type ChatMsg,
  type ChatReply,
  type LoopEnv,
} from "./assistantLoop";
import { DECLINED_CHANGE, DECLINED_READ, type ToolEnv } from "./assistantTools";
import { fakeToolEnv } from "./testToolEnv";

const call = (id: string, name: string, input: unknown): Block => ({ type: "tool_call", id, name, input });
const text = (t: string): Block => ({ type: "text", text: t });
const reply = (stop: string, ...blocks: Block[]): ChatReply => ({ stop, blocks, raw: { provider: "own", n: blocks.length } });

// A service scripted turn by turn; every call's messages are kept (copied) for the test to read.
function scripted(replies: (ChatReply | Error)[], tools: ToolEnv, active = true) {
  const sent: ChatMsg[][] = [];
  const chat = vi.fn(async (_id: string, _system: string, messages: ChatMsg[]) => {
    sent.push(structuredClone(messages));
    const next = replies.shift() ?? reply("end", text("(no more)"));
    if (next instanceof Error) throw next;
    return next;
  });
  const env: LoopEnv = {
    active: () => (active ? { id: "c1", name: "Fake", model: "m" } : null),
    signedIn: () => false,
    systemPrompt: () => "prompt",
    chat,
    tools,
  };
  return { conversation: new AssistantConversation(env), chat, sent };
}

const kinds = (items: ChatItem[]) => items.map((i) => i.kind);
// Waits until the conversation shows a pending proposal.
async function pendingProposal(c: AssistantConversation) {
  for (let i = 0; i < 50; i++) {
    const p = c.items.find((x) => x.kind === "proposal" && x.status === "pending");
    if (p) return p;
    await new Promise((r) => setTimeout(r, 0));
  }
  throw new Error("no proposal came");
}

describe("one turn", () => {
  it("lists a folder and reads a file within the tab's folders without asking", async () => {
    const { env, folders, files } = fakeToolEnv();
    folders.set("/srv/www", [{ name: "index.html", path: "/srv/www/index.html", kind: "file", size: 12, modified: null }]);
    files.set("/srv/www/index.html", { path: "/srv/www/index.html", content: "<h1>Hi</h1>", size: 11, modified: 5 });
    const { conversation: c, sent } = scripted(
      [
        reply("tool", text("Let me look."), call("a", "list_folder", { side: "remote", path: "/srv/www" })),
        reply("tool", call("b", "read_text_file", { side: "remote", path: "/srv/www/index.html" })),
        reply("end", text("It says Hi.")),
      ],
      env,
    );
    await c.send("What is in index.html?");
    expect(kinds(c.items)).toEqual(["user", "assistant", "activity", "activity", "assistant"]);
    expect(c.items.some((i) => i.kind === "proposal")).toBe(false);
    expect(sent).toHaveLength(3);
    const results = sent[2][4].blocks[0] as Extract<Block, { type: "tool_result" }>;
    expect(results).toEqual({ type: "tool_result", id: "b", content: "<h1>Hi</h1>", is_error: false });
    // The assistant turns go back with their raw form.
    expect(sent[1][1]).toEqual({ role: "assistant", blocks: sent[1][1].blocks, raw: { provider: "own", n: 2 } });
    expect(c.history).toHaveLength(6);
    expect(c.busy).toBe(false);
  });

  it("asks before reading a key, and tells the service when the user refuses", async () => {
    const { env } = fakeToolEnv();
    const { conversation: c, sent } = scripted(
      [reply("tool", call("k", "read_text_file", { side: "local", path: "/home/ann/.ssh/id_ed25519" })), reply("end", text("OK."))],
      env,
    );
    const turn = c.send("Show me my key");
    const card = await pendingProposal(c);
    expect(card.kind === "proposal" && card.proposal.details[0]).toBe("/home/ann/.ssh/id_ed25519");
    c.decide(card.id, false);
    await turn;
    expect(env.localReadText).not.toHaveBeenCalled();
    expect(sent[1][2]).toEqual({
      role: "user",
      blocks: [{ type: "tool_result", id: "k", content: DECLINED_READ, is_error: true }],
    });
    expect(c.items.find((i) => i.id === card.id)).toMatchObject({ status: "declined" });
  });

  it("runs an approved write and reports the result", async () => {
    const { env, files } = fakeToolEnv();
    const { conversation: c, sent } = scripted(
      [
        reply("tool", text("I'll fix it."), call("w", "write_text_file", { side: "remote", path: "/srv/www/a.txt", content: "new\n", summary: "Fix" })),
        reply("end", text("Done.")),
      ],
      env,
    );
    const turn = c.send("fix a.txt");
    const card = await pendingProposal(c);
    expect(env.remoteWriteText).not.toHaveBeenCalled();
    c.decide(card.id, true);
    await turn;
    expect(files.get("/srv/www/a.txt")?.content).toBe("new\n");
    expect(c.items.find((i) => i.id === card.id)).toMatchObject({ status: "approved", result: "Saved /srv/www/a.txt (4 bytes)." });
    expect(sent[1][2].blocks).toEqual([{ type: "tool_result", id: "w", content: "Saved /srv/www/a.txt (4 bytes).", is_error: false }]);
  });

  it("runs a read at once and waits for the proposal before the next step, results in call order", async () => {
    const { env } = fakeToolEnv();
    const { conversation: c, chat, sent } = scripted(
      [
        reply(
          "tool",
          call("q", "get_transfer_queue", {}),
          call("w", "write_text_file", { side: "local", path: "/home/ann/work/x", content: "1" }),
        ),
        reply("end"),
      ],
      env,
    );
    const turn = c.send("go");
    const card = await pendingProposal(c);
    expect(kinds(c.items)).toEqual(["user", "activity", "proposal"]);
    expect(chat).toHaveBeenCalledTimes(1);
    c.decide(card.id, false);
    await turn;
    expect(sent[1][2].blocks).toEqual([
      { type: "tool_result", id: "q", content: "The queue is empty.", is_error: false },
      { type: "tool_result", id: "w", content: DECLINED_CHANGE, is_error: true },
    ]);
  });

  it("drops a refused turn from the history but keeps its items", async () => {
    const { env } = fakeToolEnv();
    const { conversation: c } = scripted(
      [
        reply("tool", text("step one"), call("a", "get_recent_log", {})),
        reply("tool", call("b", "get_recent_log", {})),
        reply("refusal", text("No.")),
      ],
      env,
    );
    await c.send("q");
    expect(c.history).toEqual([]);
    expect(c.items[c.items.length - 1]).toMatchObject({ kind: "notice", text: "The AI declined this request: No." });
    expect(kinds(c.items)).toEqual(["user", "assistant", "activity", "activity", "notice"]);
  });

  it("keeps no trace of a question whose first call failed, and keeps tool steps of a later failure", async () => {
    const { env } = fakeToolEnv();
    const first = scripted([new Error("that AI connection no longer exists")], env);
    await first.conversation.send("q");
    expect(first.conversation.history).toEqual([]);
    expect(first.conversation.items[1]).toMatchObject({ kind: "notice", text: "that AI connection no longer exists" });

    const later = scripted([reply("tool", call("a", "get_recent_log", {})), new Error("overloaded")], env);
    await later.conversation.send("q");
    expect(later.conversation.history.map((m) => m.role)).toEqual(["user", "assistant", "user"]);
  });

  it("stops after twelve steps with their results kept", async () => {
    const { env } = fakeToolEnv();
    const many = Array.from({ length: 13 }, (_, i) => reply("tool", call(`c${i}`, "get_transfer_queue", {})));
    const { conversation: c, chat } = scripted(many, env);
    await c.send("loop");
    expect(chat).toHaveBeenCalledTimes(12);
    expect(c.history).toHaveLength(1 + 24);
    expect(c.items[c.items.length - 1]).toMatchObject({ text: "Stopped after many steps. Ask again to continue." });
  });

  it("declines a waiting proposal on Stop and calls the service no more", async () => {
    const { env } = fakeToolEnv();
    const { conversation: c, chat } = scripted(
      [reply("tool", call("w", "write_text_file", { side: "local", path: "/home/ann/work/x", content: "1" }))],
      env,
    );
    const turn = c.send("go");
    const card = await pendingProposal(c);
    c.stop();
    await turn;
    expect(chat).toHaveBeenCalledTimes(1);
    expect(c.items.find((i) => i.id === card.id)).toMatchObject({ status: "declined" });
    expect(c.items[c.items.length - 1]).toMatchObject({ kind: "notice", text: "Stopped." });
  });

  it("shows nothing of a reply that comes after New chat", async () => {
    const { env } = fakeToolEnv();
    let answer: (r: ChatReply) => void = () => {};
    const chat = vi.fn(() => new Promise<ChatReply>((r) => (answer = r)));
    const c = new AssistantConversation({ active: () => ({ id: "c", name: "n", model: "m" }), signedIn: () => false, systemPrompt: () => "", chat, tools: env });
    const turn = c.send("first");
    await Promise.resolve();
    c.reset();
    answer(reply("end", text("late")));
    await turn;
    expect(c.items).toEqual([]);
    expect(c.history).toEqual([]);
    expect(c.busy).toBe(false);
  });

  it("says what is missing when there is no assistant", async () => {
    const { env } = fakeToolEnv();
    const none = scripted([], env, false);
    await none.conversation.send("hi");
    expect(none.conversation.items).toMatchObject([{ kind: "notice", text: NO_CONNECTION }]);
    expect(none.chat).not.toHaveBeenCalled();
    expect(NO_ORG_ASSISTANT).toBe("Your organisation has not set up an AI assistant yet.");
  });

  it("keeps an answer with markup as the text it is", async () => {
    const { env } = fakeToolEnv();
    const { conversation: c } = scripted([reply("end", text("<img src=x onerror=alert(1)><script>x()</script>"), text("   "))], env);
    await c.send("hi");
    expect(c.items.filter((i) => i.kind === "assistant")).toMatchObject([{ text: "<img src=x onerror=alert(1)><script>x()</script>" }]);
  });
});

describe("choices and prompt", () => {
  it("lists the organisation's assistants while signed in, else the user's connections", () => {
    const mine = [{ id: "a", name: "Mine", model: "m1" }];
    expect(choiceList(null, mine)).toEqual({ entries: mine, managed: false });
    const org = choiceList({ signed_in: true, ai: [{ id: "x", name: "Org", model: "om" }] }, mine);
    expect(org).toEqual({ entries: [{ id: "org-ai:x", name: "Org", model: "om" }], managed: true });
    expect(activeChoice(org, "a")?.id).toBe("org-ai:x");
    expect(activeChoice({ entries: [], managed: false }, null)).toBeNull();
  });

  it("describes the current state in its last paragraph", () => {
    const p = systemPrompt({
      site: { name: "Web", protocol: "sftp", username: "ann", host: "h", port: 22 },
      connected: true,
      remotePath: "/srv",
      localPath: "",
      platform: "linux",
    });
    expect(p.split("\n\n")).toHaveLength(4);
    expect(p.split("\n\n")[3]).toBe(
      'Current state: Connected to "Web" (SFTP ann@h:22). Server folder open: /srv. Local folder open: (none). Operating system: linux.',
    );
    expect(systemPrompt({ site: null, connected: false, remotePath: "", localPath: "/l", platform: "" }).split("\n\n")[3]).toBe(
      "Current state: No server is connected in the current tab. Local folder open: /l. Operating system: unknown.",
    );
  });
});

describe("line comparison", () => {
  it("lists an addition before a deletion when both are as long", () => {
    expect(lineDiff("a\nb\nc", "a\nb\nc", 2)).toEqual([]);
    expect(lineDiff("a\nb\nc", "a\nx\nc", 2)).toEqual([
      { kind: "same", text: "a" },
      { kind: "add", text: "x" },
      { kind: "del", text: "b" },
      { kind: "same", text: "c" },
    ]);
  });
  it("folds far unchanged lines into gaps", () => {
    const old = Array.from({ length: 10 }, (_, i) => `l${i}`).join("\n");
    const changed = old.replace("l5", "L5");
    expect(lineDiff(old, changed, 1).map((r) => (r.kind === "gap" ? r.text : r.kind))).toEqual([
      "4 unchanged lines",
      "same",
      "add",
      "del",
      "same",
      "3 unchanged lines",
    ]);
    expect(proposalDiffLines(null, "a\nb")).toEqual(["+ a", "+ b"]);
    expect(proposalDiffLines("same", "same")).toEqual(["No changes."]);
  });
});
