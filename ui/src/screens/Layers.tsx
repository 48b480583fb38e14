// The generic dialog host (the store's `dialog`: "confirm", "prompt", "password", "deleteLocal",
// "hostkey", "mismatch") and the toasts.
import { useState } from "react";
import { HostKeyDialog, MismatchDialog } from "./ConnectDialogs";
import { Dialog } from "./Dialog";
import type { DialogRequest } from "../store/appStore";
import { appStore, useApp } from "./useApp";
import { Icon } from "./Icon";

const answer = (value: unknown) => {
  const open = appStore.getState().dialog;
  appStore.setState({ dialog: null });
  open?.resolve(value);
};

function Prompt({ title, label, initial }: { title: string; label: string; initial: string }) {
  const [text, setText] = useState(initial);
  return (
    <Dialog title={title} onClose={() => answer(null)}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (text.trim()) answer(text.trim());
        }}
      >
        <label>
          {label}
          <input
            autoFocus
            value={text}
            onChange={(e) => setText(e.target.value)}
            onFocus={(e) => {
              // A file name is selected without its extension.
              const dot = e.target.value.lastIndexOf(".");
              e.target.setSelectionRange(0, dot > 0 ? dot : e.target.value.length);
            }}
          />
        </label>
        <div className="actions">
          <button type="button" onClick={() => answer(null)}>
            Cancel
          </button>
          <button type="submit" className="primary" disabled={!text.trim()}>
            OK
          </button>
        </div>
      </form>
    </Dialog>
  );
}

function Password({ title, label, allowRemember, store }: { title: string; label: string; allowRemember: boolean; store: string }) {
  const [secret, setSecret] = useState("");
  const [remember, setRemember] = useState(false);
  return (
    <Dialog title={title} onClose={() => answer(null)}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (secret) answer({ secret, remember: allowRemember && remember });
        }}
      >
        <p>{label}</p>
        <label>
          Password
          <input type="password" autoFocus autoComplete="off" value={secret} onChange={(e) => setSecret(e.target.value)} />
        </label>
        {allowRemember && (
          <label className="check">
            <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} /> Save in {store}
          </label>
        )}
        <div className="actions">
          <button type="button" onClick={() => answer(null)}>
            Cancel
          </button>
          <button type="submit" className="primary" disabled={!secret}>
            Connect
          </button>
        </div>
      </form>
    </Dialog>
  );
}

function DeleteLocal({ names }: { names: string[] }) {
  const n = names.length;
  return (
    <Dialog title={`Delete ${n} ${n === 1 ? "item" : "items"}?`} danger onClose={() => answer(null)}>
      <p>
        <b>Move to Trash</b> keeps the items recoverable. <b>Delete permanently</b> cannot be undone.
      </p>
      <ul className="names">
        {names.slice(0, 8).map((name, i) => (
          <li key={i}>{name}</li>
        ))}
        {n > 8 && <li>…and {n - 8} more</li>}
      </ul>
      <div className="actions">
        <button type="button" onClick={() => answer(null)}>
          Cancel
        </button>
        <button type="button" className="danger" onClick={() => answer("permanent")}>
          Delete permanently
        </button>
        <button type="button" className="primary" autoFocus onClick={() => answer("trash")}>
          Move to Trash
        </button>
      </div>
    </Dialog>
  );
}

// Each request gets a fresh dialog (a key of its own), so typed text never carries over.
const dialogKeys = new WeakMap<object, number>();
let dialogCount = 0;
const keyOf = (dialog: object) => {
  if (!dialogKeys.has(dialog)) dialogKeys.set(dialog, ++dialogCount);
  return dialogKeys.get(dialog)!;
};

export function DialogHost({ store }: { store: string }) {
  const dialog = useApp((s) => s.dialog);
  if (!dialog) return null;
  return <DialogBody key={keyOf(dialog)} r={dialog.request} store={store} />;
}

function DialogBody({ r, store }: { r: DialogRequest; store: string }) {
  if (r.kind === "confirm")
    return (
      <Dialog title={String(r.title)} danger={Boolean(r.danger)} onClose={() => answer(false)}>
        {String(r.message ?? "")
          .split(/\n\s*\n/)
          .map((p, i) => (
            <p key={i}>{p}</p>
          ))}
        <div className="actions">
          <button type="button" autoFocus onClick={() => answer(false)}>
            Cancel
          </button>
          <button type="button" className={r.danger ? "danger" : "primary"} onClick={() => answer(true)}>
            {String(r.confirmLabel ?? "OK")}
          </button>
        </div>
      </Dialog>
    );
  if (r.kind === "password")
    return <Password title={String(r.title)} label={String(r.label ?? "")} allowRemember={Boolean(r.allowRemember)} store={store} />;
  if (r.kind === "deleteLocal") return <DeleteLocal names={(r.names as string[]) ?? []} />;
  if (r.kind === "hostkey")
    return <HostKeyDialog host={String(r.host)} algorithm={String(r.algorithm)} fingerprint={String(r.fingerprint)} answer={answer} />;
  if (r.kind === "mismatch") return <MismatchDialog host={String(r.host)} fingerprint={String(r.fingerprint ?? "")} answer={() => answer(false)} />;
  if (r.kind === "prompt") return <Prompt title={String(r.title)} label={String(r.label ?? "")} initial={String(r.initial ?? "")} />;
  return null;
}

export function Toasts() {
  const toasts = useApp((s) => s.toasts);
  return (
    <div className="toasts">
      {toasts.map((t) => (
        <div key={t.id} className={`toast ${t.kind}`} role={t.kind === "error" ? "alert" : "status"}>
          <Icon name={t.kind === "error" ? "warning" : t.kind === "success" ? "check" : "eye"} />
          <span className="text">{t.text}</span>
          <button type="button" className="icon" aria-label="Dismiss" onClick={() => appStore.getState().dismissToast(t.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
