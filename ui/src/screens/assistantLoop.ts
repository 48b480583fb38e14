// The assistant's conversation, kept in the page for its life: the history sent to the service,
// the items the panel shows, one turn of the tool loop (at most 12 calls of ai_chat, each with the
// whole history), the proposals waiting for the user, the system prompt, the choice of assistant
// and the line comparison that proposal cards show. Nothing here touches the DOM; the panel
// subscribes to changes.
import type { ToolDef, ToolEnv, Proposal } from "./assistantTools";
import { runTool, TOOL_DEFS } from "./assistantTools";
import { errorText } from "../errors";

export type Block =
  | { type: "text"; text: string }
  | { type: "tool_call"; id: string; name: string; input: unknown }
  | { type: "tool_result"; id: string; content: string; is_error: boolean };
export interface ChatMsg {
  role: "user" | "assistant";
  blocks: Block[];
  raw?: unknown;
}
export interface ChatReply {
  stop: string;
  blocks: Block[];
  raw: unknown;
}

export type ProposalStatus = "pending" | "approved" | "declined" | "failed";
export type ChatItem =
  | { id: number; kind: "user" | "assistant"; text: string }
  | { id: number; kind: "activity"; text: string; error: boolean }
  | { id: number; kind: "notice"; text: string }
  | { id: number; kind: "proposal"; proposal: Proposal; status: ProposalStatus; result?: string };

// An item before it has its id.
type NewItem = ChatItem extends infer I ? (I extends ChatItem ? Omit<I, "id"> : never) : never;

export interface Choice {
  id: string;
  name: string;
  model: string;
}

export const MAX_STEPS = 12;
export const NO_ORG_ASSISTANT = "Your organisation has not set up an AI assistant yet.";
export const NO_CONNECTION = "Add an AI connection first: Settings > AI connections.";

// What a turn needs of the page: the chosen assistant, the system prompt of this moment, the chat
// command and the tools' surroundings.
export interface LoopEnv {
  active(): Choice | null;
  signedIn(): boolean;
  systemPrompt(): string;
  chat(connectionId: string, system: string, messages: ChatMsg[], tools: ToolDef[]): Promise<ChatReply>;
  tools: ToolEnv;
}

// --- The choice of assistant and the system prompt ----------------------------------------------

export interface ChoiceList {
  entries: Choice[];
  managed: boolean;
}
export function choiceList(
  org: { signed_in: boolean; ai?: { id: string; name?: string; model?: string }[] } | null,
  connections: { id: string; name: string; model: string }[],
): ChoiceList {
  if (org?.signed_in)
    return {
      entries: (org.ai ?? []).map((a) => ({ id: `org-ai:${a.id}`, name: a.name ?? "", model: a.model ?? "" })),
      managed: true,
    };
  return { entries: connections.map((c) => ({ id: c.id, name: c.name, model: c.model })), managed: false };
}
export function activeChoice(list: ChoiceList, aiActive: string | null | undefined): Choice | null {
  return list.entries.find((e) => e.id === aiActive) ?? list.entries[0] ?? null;
}

export interface PromptState {
  site: { name: string; protocol: string; username?: string; host?: string; port?: number } | null;
  connected: boolean;
  remotePath: string;
  localPath: string;
  platform: string;
}
export function systemPrompt(s: PromptState): string {
  const state =
    s.connected && s.site
      ? `Connected to "${s.site.name}" (${s.site.protocol.toUpperCase()} ${s.site.username ?? ""}@${s.site.host ?? ""}:${s.site.port ?? ""}). Server folder open: ${s.remotePath || "/"}.`
      : "No server is connected in the current tab.";
  return [
    "You are the assistant inside ZAV Courier, a desktop file transfer client (SFTP, FTPS, FTP) with a local pane, a server pane, a transfer queue and a message log.",
    "Help the user understand and manage their files and transfers. Use the tools to look things up rather than guessing. Reading is automatic; queue_transfers and write_text_file only propose a change, which the user approves or declines in the panel, so explain briefly what you are proposing.",
    "When a transfer failed, check the queue and the log before answering. Keep answers short and concrete; use plain text with short lists, and give exact paths.",
    `Current state: ${state} Local folder open: ${s.localPath || "(none)"}. Operating system: ${s.platform || "unknown"}.`,
  ].join("\n\n");
}

// --- The conversation ---------------------------------------------------------------------------

let nextItemId = 1;

export class AssistantConversation {
  history: ChatMsg[] = [];
  items: ChatItem[] = [];
  busy = false;
  stopRequested = false;
  private pending = new Map<number, (approve: boolean) => void>();
  private generation = 0;
  private listeners = new Set<() => void>();

  constructor(private env: LoopEnv) {}

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  private changed() {
    this.items = [...this.items];
    for (const l of this.listeners) l();
  }
  private add(item: NewItem): number {
    const id = nextItemId++;
    this.items.push({ ...item, id } as ChatItem);
    this.changed();
    return id;
  }
  private update(id: number, change: { status: ProposalStatus; result?: string }) {
    this.items = this.items.map((i) => (i.id === id ? ({ ...i, ...change } as ChatItem) : i));
    this.changed();
  }

  decide(itemId: number, approve: boolean) {
    const settle = this.pending.get(itemId);
    if (!settle) return;
    this.pending.delete(itemId);
    settle(approve);
  }
  stop() {
    this.stopRequested = true;
    const waiting = [...this.pending.values()];
    this.pending.clear();
    for (const settle of waiting) settle(false);
  }
  reset() {
    this.stop();
    this.generation += 1;
    this.history = [];
    this.items = [];
    this.busy = false;
    this.changed();
  }

  async send(text: string): Promise<void> {
    const active = this.env.active();
    if (!active) {
      this.add({ kind: "notice", text: this.env.signedIn() ? NO_ORG_ASSISTANT : NO_CONNECTION });
      return;
    }
    if (this.busy || text.trim() === "") return;
    const generation = this.generation;
    const live = () => generation === this.generation;
    const start = this.history;
    let work: ChatMsg[] = [...start, { role: "user", blocks: [{ type: "text", text }] }];
    this.add({ kind: "user", text });
    this.busy = true;
    this.stopRequested = false;
    this.history = work;
    this.changed();
    try {
      for (let step = 1; step <= MAX_STEPS; step++) {
        const reply = await this.env.chat(active.id, this.env.systemPrompt(), work, TOOL_DEFS);
        if (!live()) return;
        if (reply.stop === "refusal") {
          work = start;
          const first = reply.blocks.find((b) => b.type === "text");
          this.add({
            kind: "notice",
            text: `The AI declined this request${first && first.type === "text" ? `: ${first.text}` : "."}`,
          });
          break;
        }
        const assistant: ChatMsg = { role: "assistant", blocks: reply.blocks };
        if (reply.raw !== null && reply.raw !== undefined) assistant.raw = reply.raw;
        work = [...work, assistant];
        for (const b of reply.blocks) if (b.type === "text" && b.text.trim() !== "") this.add({ kind: "assistant", text: b.text });
        this.history = work;
        if (reply.stop === "max_tokens") this.add({ kind: "notice", text: "The answer was cut off because it hit the length limit." });
        const calls = reply.blocks.filter((b): b is Extract<Block, { type: "tool_call" }> => b.type === "tool_call");
        if (!calls.length) break;
        const results: Block[] = [];
        for (const call of calls) {
          results.push(await this.answer(call, live));
          if (!live()) return;
        }
        work = [...work, { role: "user", blocks: results }];
        this.history = work;
        if (this.stopRequested) {
          this.add({ kind: "notice", text: "Stopped." });
          break;
        }
        if (step === MAX_STEPS) this.add({ kind: "notice", text: "Stopped after many steps. Ask again to continue." });
      }
    } catch (err) {
      if (!live()) return;
      this.add({ kind: "notice", text: errorText(err) });
      const last = work[work.length - 1];
      if (last?.role === "assistant" && last.blocks.some((b) => b.type === "tool_call")) work = work.slice(0, -1);
      const end = work[work.length - 1];
      if (end?.role === "user" && work.length === start.length + 1) work = start;
    } finally {
      if (live()) {
        this.busy = false;
        this.history = work;
        this.changed();
      }
    }
  }

  private async answer(call: Extract<Block, { type: "tool_call" }>, live: () => boolean): Promise<Block> {
    const result = (content: string, is_error: boolean): Block => ({ type: "tool_result", id: call.id, content, is_error });
    if (this.stopRequested) return result("Stopped by the user.", true);
    const outcome = await runTool(this.env.tools, call.name, call.input ?? {});
    if (!live()) return result("Stopped by the user.", true);
    if (!("proposal" in outcome)) {
      this.add({ kind: "activity", text: outcome.activity, error: outcome.isError });
      return result(outcome.content, outcome.isError);
    }
    const proposal = outcome.proposal;
    const id = this.add({ kind: "proposal", proposal, status: "pending" });
    // Settled at once when Stop came while the tool was being prepared.
    const approved = this.stopRequested ? false : await new Promise<boolean>((settle) => this.pending.set(id, settle));
    if (!live()) return result("Stopped by the user.", true);
    if (!approved) {
      this.update(id, { status: "declined" });
      return result(proposal.declined, true);
    }
    try {
      const done = await proposal.run();
      if (live()) this.update(id, { status: "approved", result: done.note });
      return result(done.content, false);
    } catch (err) {
      const message = errorText(err);
      if (live()) this.update(id, { status: "failed", result: message });
      return result(`Failed: ${message}`, true);
    }
  }
}

// --- Line comparison ----------------------------------------------------------------------------

export type DiffRow = { kind: "same" | "add" | "del"; text: string } | { kind: "gap"; text: string };

export function lineRows(before: string, after: string): { kind: "same" | "add" | "del"; text: string }[] {
  const a = before.split("\n");
  const b = after.split("\n");
  let pre = 0;
  while (pre < a.length && pre < b.length && a[pre] === b[pre]) pre++;
  let suf = 0;
  while (suf < a.length - pre && suf < b.length - pre && a[a.length - 1 - suf] === b[b.length - 1 - suf]) suf++;
  const ma = a.slice(pre, a.length - suf);
  const mb = b.slice(pre, b.length - suf);
  const rows: { kind: "same" | "add" | "del"; text: string }[] = a.slice(0, pre).map((text) => ({ kind: "same", text }));
  if (ma.length * mb.length > 4_000_000) {
    for (const text of ma) rows.push({ kind: "del", text });
    for (const text of mb) rows.push({ kind: "add", text });
  } else {
    const w = mb.length + 1;
    const t = new Uint32Array((ma.length + 1) * w);
    for (let i = ma.length - 1; i >= 0; i--)
      for (let j = mb.length - 1; j >= 0; j--)
        t[i * w + j] = ma[i] === mb[j] ? t[(i + 1) * w + j + 1] + 1 : Math.max(t[(i + 1) * w + j], t[i * w + j + 1]);
    let i = 0;
    let j = 0;
    while (i < ma.length || j < mb.length) {
      if (i < ma.length && j < mb.length && ma[i] === mb[j]) {
        rows.push({ kind: "same", text: ma[i] });
        i++;
        j++;
      } else if (j < mb.length && (i >= ma.length || t[i * w + j + 1] >= t[(i + 1) * w + j])) {
        rows.push({ kind: "add", text: mb[j++] });
      } else {
        rows.push({ kind: "del", text: ma[i++] });
      }
    }
  }
  for (const text of a.slice(a.length - suf)) rows.push({ kind: "same", text });
  return rows;
}

export function lineDiff(before: string, after: string, context: number): DiffRow[] {
  const rows = lineRows(before, after);
  const changed = rows.map((r, i) => (r.kind !== "same" ? i : -1)).filter((i) => i >= 0);
  if (!changed.length) return [];
  const shown = rows.map((_, i) => changed.some((c) => Math.abs(c - i) <= context));
  const out: DiffRow[] = [];
  let hidden = 0;
  const gap = () => {
    if (hidden) out.push({ kind: "gap", text: `${hidden} unchanged line${hidden === 1 ? "" : "s"}` });
    hidden = 0;
  };
  rows.forEach((r, i) => {
    if (!shown[i]) {
      hidden++;
      return;
    }
    gap();
    out.push(r);
  });
  if (out.length) gap();
  return out;
}

// The diff a proposal card shows: every line added for a new file, else the comparison with 2 lines
// of context; at most 200 rows, then "… {n} more lines".
export function proposalDiffLines(before: string | null, after: string): string[] {
  const rows: DiffRow[] = before === null ? after.split("\n").map((text) => ({ kind: "add", text })) : lineDiff(before, after, 2);
  if (!rows.length) return ["No changes."];
  const prefix = { add: "+ ", del: "- ", same: "  ", gap: "⋯ " };
  const lines = rows.slice(0, 200).map((r) => prefix[r.kind] + r.text);
  if (rows.length > 200) lines.push(`… ${rows.length - 200} more lines`);
  return lines;
}
