// The bottom panel's "AI Assistant" tab: the choice of assistant, the conversation's items and the
// message box. The conversation lives for the page's life (assistantLoop.ts); the tools act on the
// active tab through the store (assistantTools.ts). Everything the service says is shown
// as plain text: no markup is interpreted.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { Settings } from "../generated/commands";
import type { AppStore, SessionTab } from "../store/appStore";
import {
  activeChoice,
  AssistantConversation,
  choiceList,
  proposalDiffLines,
  systemPrompt,
  type ChatItem,
  type ChatReply,
} from "./assistantLoop";
import type { ToolEnv, ToolTab } from "./assistantTools";
import { CHECK, Icon, SPARKLE, WARNING } from "./icons";
import { appStore, useApp } from "./useApp";

const HINT =
  "Try: “Why did my last upload fail?”, “Download every .log file in this server folder to my Desktop”, or “Fix the typo in index.html”.";

function toolTab(t: SessionTab | undefined): ToolTab | null {
  if (!t) return null;
  return {
    id: t.id,
    title: t.title,
    profileId: t.profileId,
    sessionId: t.sessionId,
    connected: t.status === "connected",
    localPath: t.local.path,
    remotePath: t.remote.path,
  };
}

// The program's data folder, from app_info once.
let dataDir = "";

const toolEnv: ToolEnv = {
  activeTab: () => {
    const s = appStore.getState();
    return toolTab(s.tabs.find((t) => t.id === s.activeTabId));
  },
  tab: (id) => toolTab(appStore.getState().tabs.find((t) => t.id === id)),
  jobs: () => Object.values(appStore.getState().jobs),
  logs: () => appStore.getState().logs,
  dataDir: () => dataDir,
  localList: (path) => appStore.getState().localList(path),
  remoteList: (sessionId, path) => appStore.getState().remoteList(sessionId, path),
  localReadText: (path) => appStore.getState().localReadText(path),
  remoteReadText: (sessionId, path) => appStore.getState().remoteReadText(sessionId, path),
  localWriteText: (path, content, modified, size) => appStore.getState().localWriteText(path, content, modified, size),
  remoteWriteText: (sessionId, path, content, modified, size) =>
    appStore.getState().remoteWriteText(sessionId, path, content, modified, size),
  queueAdd: (items) => appStore.getState().queueAdd(items.map((i) => ({ dest_profile_id: null, conflict_policy: null, verify: null, priority: null, ...i }))),
  refresh: (tabId, side) => appStore.getState().refresh(tabId, side),
};

function choices() {
  const s = appStore.getState();
  return choiceList(s.org, (s.settings as Settings | null)?.aiConnections ?? []);
}

let platformName = "";
const conversation = new AssistantConversation({
  active: () => activeChoice(choices(), (appStore.getState().settings as Settings | null)?.aiActive),
  signedIn: () => appStore.getState().org?.signed_in === true,
  systemPrompt: () => {
    const s = appStore.getState();
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    const site = s.profiles.find((p) => p.id === tab?.profileId) ?? null;
    return systemPrompt({
      site,
      connected: tab?.status === "connected",
      remotePath: tab?.remote.path ?? "",
      localPath: tab?.local.path ?? "",
      platform: platformName,
    });
  },
  chat: (id, system, messages, tools) =>
    appStore.getState().aiChat(id, system, messages as unknown as Parameters<AppStore["aiChat"]>[2], tools) as Promise<ChatReply>,
  tools: toolEnv,
});

function useConversation() {
  const items = useSyncExternalStore(
    (l) => conversation.subscribe(l),
    () => conversation.items,
  );
  const busy = useSyncExternalStore(
    (l) => conversation.subscribe(l),
    () => conversation.busy,
  );
  return { items, busy };
}

function Proposal({ item }: { item: Extract<ChatItem, { kind: "proposal" }> }) {
  const { proposal, status, result } = item;
  const details = proposal.details.slice(0, 20);
  const diff = useMemo(
    () => (proposal.diff ? proposalDiffLines(proposal.diff.before, proposal.diff.after) : null),
    [proposal.diff],
  );
  return (
    <div className="ai-card" data-status={status}>
      <div className="ai-card-title">
        <Icon d={SPARKLE} />
        <strong>{proposal.title}</strong>
      </div>
      {details.map((line, i) => (
        <div key={i} className="ai-detail" title={line}>
          {line}
        </div>
      ))}
      {proposal.details.length > 20 && <div className="muted">and {proposal.details.length - 20} more</div>}
      {diff && <pre className="ai-diff">{diff.join("\n")}</pre>}
      {status === "pending" ? (
        <div className="ai-card-actions">
          <button type="button" className="primary" onClick={() => conversation.decide(item.id, true)}>
            Approve
          </button>
          <button type="button" onClick={() => conversation.decide(item.id, false)}>
            Decline
          </button>
        </div>
      ) : (
        <div className="ai-card-result" role="status">
          {status === "approved" ? `Approved. ${result ?? ""}` : status === "declined" ? "Declined." : `Failed: ${result ?? ""}`}
        </div>
      )}
    </div>
  );
}

function Item({ item }: { item: ChatItem }) {
  switch (item.kind) {
    case "user":
    case "assistant":
      return <div className={`ai-bubble ${item.kind}`}>{item.text}</div>;
    case "activity":
      return (
        <div className={`ai-activity${item.error ? " error" : ""}`}>
          <Icon d={item.error ? WARNING : CHECK} />
          <span>{item.text}</span>
        </div>
      );
    case "notice":
      return (
        <div className="ai-notice" role="status">
          <Icon d={WARNING} />
          <span>{item.text}</span>
        </div>
      );
    case "proposal":
      return <Proposal item={item} />;
  }
}

export function AssistantPanel({ platform }: { platform: string }) {
  platformName = platform;
  const settings = useApp((s) => s.settings) as Settings | null;
  const org = useApp((s) => s.org);
  const list = useMemo(() => choiceList(org, settings?.aiConnections ?? []), [org, settings]);
  const active = activeChoice(list, settings?.aiActive);
  const { items, busy } = useConversation();
  const [text, setText] = useState("");
  const log = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!dataDir)
      void appStore.getState().appInfo().then(
        (info) => (dataDir = info.data_dir),
        () => undefined,
      );
  }, []);
  useEffect(() => {
    const el = log.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [items, busy]);

  if (!list.entries.length)
    return (
      <div className="ai-panel ai-empty">
        <Icon d={SPARKLE} />
        {list.managed ? (
          <p>Your organisation has not set up an AI assistant yet. Your admin can add one in ZAV Admin.</p>
        ) : (
          <>
            <p>
              Connect an AI to ask questions about your files and transfers. Claude, OpenAI, Gemini, OpenRouter, Mistral,
              Groq, DeepSeek, xAI, and local models through Ollama or LM Studio are supported.
            </p>
            <button type="button" className="primary" onClick={() => appStore.getState().setAiSettingsOpen(true)}>
              Add an AI connection
            </button>
          </>
        )}
      </div>
    );

  const choose = async (id: string) => {
    const current = appStore.getState().settings as Settings | null;
    if (!current) return;
    try {
      await appStore.getState().saveSettings({ ...current, aiActive: id });
    } catch {
      // Nothing is shown; the choice box keeps showing the stored choice.
    }
    await appStore.getState().reloadSettings();
  };
  const send = () => {
    const trimmed = text.trim();
    if (busy || !trimmed) return;
    setText("");
    void conversation.send(trimmed);
  };

  return (
    <div className="ai-panel">
      <div className="tool-row">
        <label>
          AI{" "}
          <select aria-label="AI assistant" value={active?.id ?? ""} onChange={(e) => void choose(e.target.value)}>
            {list.entries.map((e) => (
              <option key={e.id} value={e.id}>
                {e.name} · {e.model || "no model"}
              </option>
            ))}
          </select>
        </label>
        <span className="muted ai-notice-text">
          File names, file contents it reads, and log lines are sent to this AI service. Changes need your approval.
        </span>
        <span className="spacer" />
        {!list.managed && (
          <button type="button" title="Add, edit or remove AI connections" onClick={() => appStore.getState().setAiSettingsOpen(true)}>
            Manage
          </button>
        )}
        <button type="button" title="Start a new conversation" disabled={!items.length && !busy} onClick={() => conversation.reset()}>
          New chat
        </button>
      </div>
      <div className="ai-log" role="log" aria-live="polite" ref={log}>
        {!items.length && <p className="muted">{HINT}</p>}
        {items.map((item) => (
          <Item key={item.id} item={item} />
        ))}
        {busy && (
          <div className="ai-working" role="img" aria-label="Working">
            <span />
            <span />
            <span />
          </div>
        )}
      </div>
      <div className="ai-input">
        <textarea
          rows={2}
          aria-label="Message the AI"
          placeholder="Ask about your files, transfers or errors…"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              send();
            }
          }}
        />
        {busy ? (
          <button type="button" onClick={() => conversation.stop()}>
            Stop
          </button>
        ) : (
          <button type="button" className="primary" disabled={!text.trim()} onClick={send}>
            Send
          </button>
        )}
      </div>
    </div>
  );
}
