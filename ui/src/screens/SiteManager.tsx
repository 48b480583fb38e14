// The Site Manager: the saved sites grouped and searchable on the left, the selected site's form on
// the right; Save, Delete and Duplicate through the site commands, the list reloaded after each.
import { useEffect, useMemo, useState } from "react";
import { api, type AuthMode, type Profile, type Protocol } from "../api";
import { errorText } from "../errors";
import { Dialog } from "./Dialog";
import { changeProtocol, groupSites, newSite, normalise, PROTOCOLS, siteLine, validate, type ListedSite } from "./sites";
import { appStore, useApp } from "./useApp";

export function credentialStore(platform: string): string {
  if (platform === "windows") return "Windows Credential Manager";
  if (platform === "macos") return "macOS Keychain";
  if (platform === "android") return "this phone (only this app can read it)";
  return "the system keychain";
}

export function SiteManager({ platform }: { platform: string }) {
  const sites = useApp((s) => s.profiles) as ListedSite[];
  const close = () => appStore.getState().setSiteManagerOpen(false);
  const [selected, setSelected] = useState<string | null>(sites[0]?.id ?? null);
  const [form, setForm] = useState<Profile>(() => (sites[0] ? normalise(sites[0]) : newSite()));
  const [secret, setSecret] = useState("");
  const [remember, setRemember] = useState(true);
  const [search, setSearch] = useState("");
  const [busy, setBusy] = useState<"" | "save">("");
  const [showErrors, setShowErrors] = useState(false);
  const store = credentialStore(platform);

  const saved = sites.find((s) => s.id === selected) ?? null;
  const errors = validate(form);
  const dirty = !saved || JSON.stringify(normalise(saved)) !== JSON.stringify(form) || secret !== "";
  const groups = useMemo(() => groupSites(sites, search), [sites, search]);
  const toastError = (err: unknown) => appStore.getState().toast("error", errorText(err));

  useEffect(() => {
    setSecret("");
    setShowErrors(false);
  }, [selected]);

  const select = (site: ListedSite | null) => {
    setSelected(site?.id ?? null);
    setForm(site ? normalise(site) : newSite());
  };
  const change = (patch: Partial<Profile>) => setForm((f) => ({ ...f, ...patch }));

  // The saved site's id, or null when nothing was saved.
  const save = async (): Promise<string | null> => {
    setShowErrors(true);
    if (Object.keys(validate(form)).length > 0) return null;
    setBusy("save");
    try {
      const answer = await api.saveProfile({ profile: form, secret: secret || null, remember, proxy_secret: null, jump_secret: null });
      await appStore.getState().reloadProfiles();
      setSelected(answer.id);
      setForm(normalise(answer));
      setSecret("");
      return answer.id;
    } catch (err) {
      toastError(err);
      return null;
    } finally {
      setBusy("");
    }
  };

  // Connects the active tab when it is free, else a new one; with reuseOpen a tab already on the
  // site is shown instead of a second connection.
  const connectSite = async (id: string, typed: string | null, reuseOpen: boolean) => {
    const st = appStore.getState();
    const open = st.tabs.find((t) => t.profileId === id && (t.status === "connected" || t.status === "connecting"));
    close();
    if (reuseOpen && open) return st.setActiveTab(open.id);
    const active = st.tabs.find((t) => t.id === st.activeTabId);
    const tabId = active && active.status === "disconnected" ? active.id : st.newTab();
    st.setActiveTab(tabId);
    await st.connectTab(tabId, id, typed, remember);
  };

  const connect = async () => {
    const typed = secret || null;
    if (!dirty && saved) return connectSite(saved.id, typed, true);
    const id = await save();
    if (id) await connectSite(id, typed, false);
  };

  const importSites = async () => {
    try {
      const path = await api.openFileDialog({
        title: "Import sites (ZAV Courier JSON or FileZilla sitemanager.xml)",
        filters: [{ name: "Site exports", extensions: ["json", "xml"] }],
      });
      if (!path) return;
      const n = await api.importProfiles(path);
      await appStore.getState().reloadProfiles();
      appStore.getState().toast("success", `Imported ${n} site${n === 1 ? "" : "s"}. Passwords are not imported; enter them when you first connect.`);
    } catch (err) {
      toastError(err);
    }
  };

  const exportSites = async () => {
    try {
      const path = await api.saveFileDialog({ defaultPath: "zav-courier-sites.json", filters: [{ name: "JSON", extensions: ["json"] }] });
      if (!path) return;
      const n = await api.exportProfiles(path);
      appStore.getState().toast("success", `Exported ${n} site${n === 1 ? "" : "s"} (without passwords).`);
    } catch (err) {
      toastError(err);
    }
  };

  const remove = async () => {
    if (!saved) return;
    const yes = await appStore.getState().showDialog({
      kind: "confirm",
      title: `Delete “${saved.name}”?`,
      message: `The site and its saved password in ${store} will be removed. Files on the server are not affected.`,
      confirmLabel: "Delete site",
      danger: true,
    });
    if (!yes) return;
    try {
      await api.deleteProfile(saved.id);
      await appStore.getState().reloadProfiles();
      select((appStore.getState().profiles as ListedSite[])[0] ?? null);
    } catch (err) {
      toastError(err);
    }
  };

  const duplicate = async () => {
    if (!saved) return;
    try {
      const copy = await api.duplicateProfile(saved.id);
      await appStore.getState().reloadProfiles();
      setSelected(copy.id);
      setForm(normalise(copy));
    } catch (err) {
      toastError(err);
    }
  };

  const err = (field: string) =>
    showErrors && errors[field] ? (
      <span className="field-error" data-error={field}>
        {errors[field]}
      </span>
    ) : null;
  const logonTypes: { value: AuthMode["type"]; label: string }[] = [
    { value: "password", label: "Normal (password)" },
    { value: "ask", label: "Ask for password every time" },
    ...(form.protocol === "sftp"
      ? ([
          { value: "key_file", label: "Key file" },
          { value: "agent", label: "SSH agent (ssh-agent, 1Password, Pageant)" },
        ] as const)
      : []),
    ...(form.protocol.startsWith("ftp") ? ([{ value: "anonymous", label: "Anonymous" }] as const) : []),
  ];
  const setAuth = (type: AuthMode["type"]) =>
    change({ auth: type === "key_file" ? { type, path: form.auth.type === "key_file" ? form.auth.path : "" } : { type } });
  const isS3 = form.protocol === "s3";

  return (
    <Dialog title="Site Manager" width={900} onClose={close}>
      <div className="site-manager">
        <aside className="site-list">
          <div className="row">
            <button type="button" onClick={() => select(null)}>
              New site
            </button>
            <button type="button" aria-label="Duplicate" title="Duplicate" disabled={!saved || saved.managed} onClick={duplicate}>
              ⧉
            </button>
          </div>
          <input type="search" placeholder="Search sites" aria-label="Search sites" value={search} onChange={(e) => setSearch(e.target.value)} />
          <div className="groups">
            {groups.length === 0 && <p className="muted">No saved sites yet.</p>}
            {groups.map((g) => (
              <div key={g.name} className="group">
                <h3>📁 {g.name}</h3>
                {g.sites.map((s) => (
                  <button
                    type="button"
                    key={`${g.name}/${s.id}`}
                    className={`site${s.id === selected ? " selected" : ""}`}
                    data-site={s.name}
                    onClick={() => select(s)}
                    onDoubleClick={() => {
                      select(s);
                      void connectSite(s.id, null, true);
                    }}
                  >
                    <span className="name">
                      {s.managed ? "🖥" : s.protocol.startsWith("ftp") ? "🔓" : "🔒"} {s.name}
                    </span>
                    <small>{siteLine(s)}</small>
                  </button>
                ))}
              </div>
            ))}
          </div>
          <div className="row">
            <button type="button" onClick={importSites}>
              Import…
            </button>
            <button type="button" disabled={sites.length === 0} onClick={exportSites}>
              Export…
            </button>
          </div>
        </aside>
        <form
          className="site-form"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <fieldset>
            <legend>General</legend>
            <label>
              Name
              <input name="name" value={form.name} onChange={(e) => change({ name: e.target.value })} />
              {err("name")}
            </label>
            <label>
              Folder
              <input name="folder" placeholder="My Sites" value={form.folder ?? ""} onChange={(e) => change({ folder: e.target.value || null })} />
            </label>
            <label>
              Protocol
              <select name="protocol" value={form.protocol} onChange={(e) => setForm(changeProtocol(form, e.target.value as Protocol))}>
                {PROTOCOLS.map((p) => (
                  <option key={p.value} value={p.value}>
                    {p.label}
                  </option>
                ))}
              </select>
            </label>
            {(form.protocol === "ftp" || form.protocol === "webdav") && (
              <p className="note warn">
                ⚠ This connection is not encrypted. Your password and files can be read by anyone on the network path. Prefer an encrypted protocol.
              </p>
            )}
          </fieldset>
          <fieldset>
            <legend>Server</legend>
            <label>
              {isS3 ? "Endpoint" : "Host"}
              <input name="host" value={form.host} onChange={(e) => change({ host: e.target.value })} />
              {err("host")}
            </label>
            <label>
              Port
              <input name="port" inputMode="numeric" value={String(form.port)} onChange={(e) => change({ port: Number(e.target.value.replace(/\D/g, "")) })} />
              {err("port")}
            </label>
          </fieldset>
          <fieldset>
            <legend>Login</legend>
            <label>
              Logon type
              <select name="auth" value={form.auth.type} onChange={(e) => setAuth(e.target.value as AuthMode["type"])}>
                {logonTypes.map((t) => (
                  <option key={t.value} value={t.value}>
                    {t.label}
                  </option>
                ))}
              </select>
              {err("auth")}
            </label>
            <label>
              {isS3 ? "Access key ID" : "User"}
              <input name="username" disabled={form.auth.type === "anonymous"} value={form.username} onChange={(e) => change({ username: e.target.value })} />
              {err("username")}
            </label>
            {form.auth.type === "key_file" && (
              <label>
                Private key file
                <input name="keyPath" placeholder="~/.ssh/id_ed25519" value={form.auth.path} onChange={(e) => change({ auth: { type: "key_file", path: e.target.value } })} />
                {err("keyPath")}
              </label>
            )}
            {(form.auth.type === "password" || form.auth.type === "key_file") && (
              <label>
                {form.auth.type === "key_file" ? "Key passphrase (if any)" : isS3 ? "Secret access key" : "Password"}
                <input
                  name="secret"
                  type="password"
                  autoComplete="off"
                  placeholder={saved?.has_secret ? `Saved in ${store}. Type to replace.` : ""}
                  value={secret}
                  onChange={(e) => setSecret(e.target.value)}
                />
              </label>
            )}
            <label className="check">
              <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} /> Save in {store}
            </label>
          </fieldset>
          <fieldset>
            <legend>Notes</legend>
            <textarea rows={2} placeholder="Anything worth remembering about this site" value={form.notes ?? ""} onChange={(e) => change({ notes: e.target.value || null })} />
            <label className="check">
              <input type="checkbox" name="favorite" checked={form.favorite} onChange={(e) => change({ favorite: e.target.checked })} /> Show under Favorites
            </label>
          </fieldset>
          <div className="actions">
            <button type="button" className="danger" disabled={!saved} onClick={remove}>
              Delete
            </button>
            <span className="spacer" />
            <button type="submit" disabled={busy !== "" || !dirty}>
              {busy === "save" ? "Saving…" : "Save"}
            </button>
            <button type="button" className="primary" disabled={busy !== ""} onClick={() => void connect()}>
              Connect
            </button>
          </div>
        </form>
      </div>
    </Dialog>
  );
}
