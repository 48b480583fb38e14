// The AI connections section (in the Settings dialog, and alone in the dialog "AI connections"):
// the user's connections with their key state, a form to add or edit one from a service preset, to
// test it and load its models, and removal. Keys go straight to the credential store (ai_set_key);
// the page only learns which connections have one and never shows a key. Every change saves the
// settings at once. Rules in aiConnections.ts.
import { useEffect, useState } from "react";
import type { AiConnection, Settings } from "../api";
import { errorText } from "../errors";
import {
  AI_PRESETS,
  formValid,
  inUse,
  listAfterRemove,
  listAfterSave,
  modelsStatus,
  newConnection,
  presetById,
  presetOf,
  sameAddress,
  switchPreset,
  trimmedConnection,
} from "./aiConnections";
import { Dialog } from "./Dialog";
import { BIN, CHECK, Icon, PLUS, SPARKLE, WARNING } from "./icons";
import { credentialStore } from "./SiteManager";
import { appStore, useApp } from "./useApp";


async function saveList(list: AiConnection[], active: string | null) {
  const current = appStore.getState().settings;
  if (!current) throw new Error("The settings are not loaded yet.");
  const next: Settings = { ...current, aiConnections: list, aiActive: active };
  await appStore.getState().saveSettings(next);
  await appStore.getState().reloadSettings();
}

interface Status {
  ok: boolean;
  text: string;
}

function ConnectionForm({ start, hasKey, onDone }: { start: AiConnection; hasKey: boolean; onDone: (saved: boolean) => void }) {
  const [c, setC] = useState(start);
  const [presetId, setPresetId] = useState(presetOf(start).id);
  const [key, setKey] = useState("");
  const [models, setModels] = useState<string[]>([]);
  const [status, setStatus] = useState<Status | null>(null);
  const [busy, setBusy] = useState(false);
  const chosen = presetById(presetId);
  const valid = formValid(c);
  const typed = key === "" ? null : key;

  const choose = (id: string) => {
    const to = presetById(id);
    setC(switchPreset(c, chosen, to));
    setPresetId(id);
    setModels([]);
    setStatus(null);
  };
  const run = async (what: "test" | "models") => {
    setBusy(true);
    setStatus(null);
    try {
      if (what === "test") {
        setStatus({ ok: true, text: await appStore.getState().aiTest(c, typed) });
      } else {
        const names = await appStore.getState().aiListModels(c, typed);
        setModels(names);
        setStatus({ ok: true, text: modelsStatus(names.length) });
      }
    } catch (err) {
      setStatus({ ok: false, text: errorText(err) });
    } finally {
      setBusy(false);
    }
  };
  const save = async () => {
    const conn = trimmedConnection(c);
    const settings = appStore.getState().settings;
    const saved = settings?.aiConnections.find((x) => x.id === conn.id);
    // Saving a new address drops the stored key (the back end never sends it elsewhere), so a key
    // typed with a new address is stored after the settings.
    const moved = saved !== undefined && !sameAddress(saved.baseUrl, conn.baseUrl);
    try {
      if (typed !== null && !moved) await appStore.getState().aiSetKey(conn.id, typed);
      const next = listAfterSave(settings?.aiConnections ?? [], settings?.aiActive ?? null, conn);
      await saveList(next.list, next.active);
      if (typed !== null && moved) await appStore.getState().aiSetKey(conn.id, typed);
      appStore.getState().toast("success", `Saved ${conn.name}`);
      onDone(true);
    } catch (err) {
      appStore.getState().toast("error", errorText(err));
    }
  };
  const keyPlaceholder = hasKey ? "Saved in keychain (type to replace)" : chosen.keyHint;

  return (
    <div className="ai-form">
      <label>
        Service
        <select name="aiPreset" value={presetId} onChange={(e) => choose(e.target.value)}>
          {AI_PRESETS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
      </label>
      <label>
        Name
        <input name="aiName" value={c.name} onChange={(e) => setC({ ...c, name: e.target.value })} />
      </label>
      <label className="wide">
        Base URL
        <input name="aiBaseUrl" className="mono" placeholder="https://…/v1" value={c.baseUrl}
          onChange={(e) => setC({ ...c, baseUrl: e.target.value })} />
      </label>
      <label>
        API key{chosen.needsKey ? "" : " (optional)"}
        <input name="aiKey" type="password" autoComplete="off" placeholder={keyPlaceholder} value={key}
          onChange={(e) => setKey(e.target.value)} />
      </label>
      <label>
        Model
        <input name="aiModel" className="mono" list={`ai-models-${c.id}`} placeholder="Load models or type a model name"
          value={c.model} onChange={(e) => setC({ ...c, model: e.target.value })} />
        <datalist id={`ai-models-${c.id}`}>
          {models.map((m) => (
            <option key={m} value={m} />
          ))}
        </datalist>
      </label>
      {status && (
        <p className={`wide status ${status.ok ? "ok" : "bad"}`} role="status" data-field="aiStatus">
          <Icon d={status.ok ? CHECK : WARNING} /> {status.text}
        </p>
      )}
      <div className="wide actions">
        <button type="button" disabled={busy || c.baseUrl === ""} onClick={() => void run("models")}>
          Load models
        </button>
        <button type="button" disabled={busy || !valid} onClick={() => void run("test")}>
          {busy ? "Checking…" : "Test"}
        </button>
        <button type="button" onClick={() => onDone(false)}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!valid} onClick={() => void save()}>
          Save connection
        </button>
      </div>
    </div>
  );
}

export function AiConnectionsSection({ heading, platform }: { heading: boolean; platform: string }) {
  const settings = useApp((s) => s.settings);
  const list = settings?.aiConnections ?? [];
  const active = settings?.aiActive ?? null;
  const [withKey, setWithKey] = useState<string[]>([]);
  const [editing, setEditing] = useState<AiConnection | null>(null);
  const loadKeys = () => appStore.getState().aiKeysPresent().then(setWithKey, () => setWithKey([]));
  useEffect(() => void loadKeys(), [JSON.stringify(list)]);

  const remove = async (c: AiConnection) => {
    const go = await appStore.getState().showDialog({
      kind: "confirm",
      title: "Remove AI connection",
      message: `Remove “${c.name}” and delete its API key from this computer?`,
      confirmLabel: "Remove",
      danger: true,
    });
    if (!go) return;
    try {
      await appStore.getState().aiSetKey(c.id, null);
      const next = listAfterRemove(list, active, c.id);
      await saveList(next.list, next.active);
    } catch (err) {
      appStore.getState().toast("error", errorText(err));
    }
  };
  const done = (saved: boolean) => {
    setEditing(null);
    if (saved) void loadKeys();
  };

  return (
    <section className="ai-connections">
      {heading && <h3>AI connections</h3>}
      <p className="muted">
        Used by the AI Assistant tab. API keys are stored in {credentialStore(platform)}, never in settings files.
      </p>
      <ul className="ai-list">
        {list.map((c) => (
          <li key={c.id} data-connection={c.id}>
            <Icon d={SPARKLE} />
            <span className="name">
              {c.name}
              {inUse(list, active, c) && <span className="badge">In use</span>}
            </span>
            <span className="mono muted">{c.model || "no model chosen"}</span>
            <span className="key-state">
              {withKey.includes(c.id) ? "Key saved" : presetOf(c).needsKey ? "No key" : ""}
            </span>
            <button type="button" onClick={() => setEditing({ ...c })}>
              Edit
            </button>
            <button type="button" aria-label={`Remove ${c.name}`} onClick={() => void remove(c)}>
              <Icon d={BIN} />
            </button>
          </li>
        ))}
      </ul>
      {editing ? (
        <ConnectionForm key={editing.id} start={editing} hasKey={withKey.includes(editing.id)} onDone={done} />
      ) : (
        <button type="button" onClick={() => setEditing(newConnection(crypto.randomUUID()))}>
          <Icon d={PLUS} /> Add AI connection
        </button>
      )}
    </section>
  );
}

// The dialog "AI connections" that the assistant panel opens.
export function AiConnectionsDialog({ platform }: { platform: string }) {
  const close = () => appStore.getState().setAiSettingsOpen(false);
  return (
    <Dialog
      title="AI connections"
      width={640}
      onClose={close}
      footer={
        <button type="button" className="primary" onClick={close}>
          Done
        </button>
      }
    >
      <AiConnectionsSection heading={false} platform={platform} />
    </Dialog>
  );
}
