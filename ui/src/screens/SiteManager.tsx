// The Site Manager: the saved sites grouped and searchable on the left, the selected site's form on
// the right; Save, Delete and Duplicate through the site commands, the list reloaded after each.
import { useEffect, useMemo, useState } from "react";
import { api, type Profile } from "../api";
import { errorText, isCommandError } from "../errors";
import { Dialog } from "./Dialog";
import { SiteForm, type Secrets } from "./SiteForm";
import { groupSites, isFtp, newSite, normalise, siteLine, testFailure, validate, type ListedSite } from "./sites";
import { appStore, useApp } from "./useApp";
import { Icon } from "./Icon";

export function credentialStore(platform: string): string {
  if (platform === "windows") return "Windows Credential Manager";
  if (platform === "macos") return "macOS Keychain";
  if (platform === "android") return "this phone (only this app can read it)";
  return "the system keychain";
}

const NO_SECRETS: Secrets = { site: "", proxy: "", jump: "" };

export function SiteManager({ platform }: { platform: string }) {
  const sites = useApp((s) => s.profiles) as ListedSite[];
  const protocols = useApp((s) => s.protocols);
  const close = () => appStore.getState().setSiteManagerOpen(false);
  const [selected, setSelected] = useState<string | null>(sites[0]?.id ?? null);
  const [form, setForm] = useState<Profile>(() => (sites[0] ? normalise(sites[0]) : newSite(protocols)));
  const [secrets, setSecrets] = useState<Secrets>(NO_SECRETS);
  const [remember, setRemember] = useState(true);
  const [search, setSearch] = useState("");
  const [busy, setBusy] = useState<"" | "save" | "test">("");
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const [showErrors, setShowErrors] = useState(false);
  const store = credentialStore(platform);
  const secret = secrets.site;

  const saved = sites.find((s) => s.id === selected) ?? null;
  const errors = validate(protocols, form);
  const dirty =
    !saved ||
    JSON.stringify(normalise(saved)) !== JSON.stringify(form) ||
    secrets.site !== "" ||
    secrets.proxy !== "" ||
    secrets.jump !== "";
  const folders = useMemo(() => [...new Set(sites.map((s) => s.folder?.trim() ?? "").filter((f) => f !== ""))], [sites]);
  const groups = useMemo(() => groupSites(sites, search), [sites, search]);
  const toastError = (err: unknown) => appStore.getState().toast("error", errorText(err));

  useEffect(() => {
    setSecrets(NO_SECRETS);
    setShowErrors(false);
    setResult(null);
  }, [selected]);

  const select = (site: ListedSite | null) => {
    setSelected(site?.id ?? null);
    setForm(site ? normalise(site) : newSite(protocols));
  };

  // The saved site's id, or null when nothing was saved.
  const save = async (): Promise<string | null> => {
    setShowErrors(true);
    if (Object.keys(validate(protocols, form)).length > 0) return null;
    setBusy("save");
    try {
      const answer = await api.saveProfile({
        profile: form,
        secret: secrets.site || null,
        remember,
        proxy_secret: secrets.proxy || null,
        jump_secret: secrets.jump || null,
      });
      await appStore.getState().reloadProfiles();
      setSelected(answer.id);
      setForm(normalise(answer));
      setSecrets(NO_SECRETS);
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

  // The outcome goes to the result box, never to a toast; the proxy and jump secrets stay here.
  const test = async () => {
    setShowErrors(true);
    if (Object.keys(validate(protocols, form)).length > 0) return;
    setBusy("test");
    setResult(null);
    try {
      const text = await api.testConnection(form, secrets.site || null);
      setResult({ ok: true, text });
    } catch (err) {
      setResult({ ok: false, text: testFailure(isCommandError(err) ? String(err.code) : "", errorText(err)) });
    } finally {
      setBusy("");
    }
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

  return (
    <Dialog title="Site Manager" width={900} onClose={close}>
      <div className="site-manager">
        <aside className="site-list">
          <div className="row">
            <button type="button" onClick={() => select(null)}>
              New site
            </button>
            <button type="button" aria-label="Duplicate" title="Duplicate" disabled={!saved || saved.managed} onClick={duplicate}>
              <Icon name="copy" />
            </button>
          </div>
          <input type="search" placeholder="Search sites" aria-label="Search sites" value={search} onChange={(e) => setSearch(e.target.value)} />
          <div className="groups">
            {groups.length === 0 && <p className="muted">No saved sites yet.</p>}
            {groups.map((g) => (
              <div key={g.name} className="group">
                <h3>
                  <Icon name="folder" /> {g.name}
                </h3>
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
                      <Icon name={s.managed ? "monitor" : isFtp(protocols, s.protocol) ? "unlock" : "lock"} /> {s.name}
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
          {saved?.managed ? (
            <div className="managed-site">
              <h3>
                <Icon name="monitor" /> {saved.name}
              </h3>
              <p className="muted">{siteLine(saved)}</p>
            </div>
          ) : (
            <SiteForm
              key={selected ?? ""}
              form={form}
              setForm={setForm}
              secrets={secrets}
              setSecrets={setSecrets}
              remember={remember}
              setRemember={setRemember}
              errors={errors}
              showErrors={showErrors}
              saved={saved !== null}
              hasSecret={Boolean(saved?.has_secret)}
              folders={folders}
              store={store}
              phone={platform === "android" || platform === "ios"}
            />
          )}
          {result && (
            <p className={`test-result ${result.ok ? "ok" : "warn"}`} role="status" data-field="test-result">
              <Icon name={result.ok ? "check" : "warning"} /> {result.text}
            </p>
          )}
          <div className="actions">
            {!saved?.managed && (
              <>
                <button type="button" className="danger" disabled={!saved} onClick={remove}>
                  Delete
                </button>
                <span className="spacer" />
                <button type="button" disabled={busy !== ""} onClick={() => void test()}>
                  {busy === "test" ? "Testing…" : "Test connection"}
                </button>
                <button type="submit" disabled={busy !== "" || !dirty}>
                  {busy === "save" ? "Saving…" : "Save"}
                </button>
              </>
            )}
            {saved?.managed && <span className="spacer" />}
            <button type="button" className="primary" disabled={busy !== ""} onClick={() => void connect()}>
              Connect
            </button>
          </div>
        </form>
      </div>
    </Dialog>
  );
}
