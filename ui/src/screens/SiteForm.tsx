// The Site Manager's form of one site that is not managed, in its sections (General, Server,
// Login, Start folders, Website, Proxy and jump host, Notes). It only edits what it is handed:
// the site, the three typed secrets and the remember flag; saving and testing are the dialog's.
import type { ReactNode } from "react";
import type { AuthMode, FileDialogOptions, Profile, Protocol } from "../api";
import { errorText } from "../errors";
import {
  changeProtocol,
  chooseJump,
  chooseProxy,
  isFtp,
  isS3,
  isSsh,
  isUnencrypted,
  isWebDav,
  keptDays,
  loginOf,
  offersProxy,
  protocolChoices,
  S3_ENDPOINTS,
  takesAnonymous,
  takesKeyLogin,
} from "./sites";
import { appStore, useApp } from "./useApp";
import { Icon } from "./Icon";

export interface Secrets {
  site: string;
  proxy: string;
  jump: string;
}

interface Props {
  form: Profile;
  setForm: (f: Profile) => void;
  secrets: Secrets;
  setSecrets: (s: Secrets) => void;
  remember: boolean;
  setRemember: (on: boolean) => void;
  errors: Record<string, string>;
  showErrors: boolean;
  // The selected saved site (none for a new one), and whether it has a stored secret.
  saved: boolean;
  hasSecret: boolean;
  folders: string[];
  store: string;
  phone: boolean;
}

const digits = (text: string) => Number(text.replace(/\D/g, ""));

// A chooser of the desktop shell; a failure is a toast, a cancel changes nothing.
async function choose(options: FileDialogOptions, use: (path: string) => void) {
  try {
    const path = await appStore.getState().openFileDialog(options);
    if (typeof path === "string" && path) use(path);
  } catch (err) {
    appStore.getState().toast("error", errorText(err));
  }
}

interface HostPortProps {
  name: string;
  label: string;
  placeholder: string;
  value: { host: string; port: number };
  onChange: (v: { host: string; port: number }) => void;
}

// A host (trimmed as typed) and its port, as the proxy and the jump host have them.
function HostPort({ name, label, placeholder, value, onChange }: HostPortProps) {
  return (
    <>
      <label>
        {label}
        <input
          name={`${name}_host`}
          placeholder={placeholder}
          value={value.host}
          onChange={(e) => onChange({ ...value, host: e.target.value.trim() })}
        />
      </label>
      <label>
        Port
        <input
          name={`${name}_port`}
          inputMode="numeric"
          value={String(value.port)}
          onChange={(e) => onChange({ ...value, port: digits(e.target.value) })}
        />
      </label>
    </>
  );
}

// A password field for one of the form's secrets; saved secrets are never shown, only said.
interface SecretFieldProps {
  label: ReactNode;
  name: string;
  value: string;
  saved: boolean;
  savedText: string;
  disabled?: boolean;
  onChange: (v: string) => void;
}
function SecretField(p: SecretFieldProps) {
  return (
    <label>
      {p.label}
      <input
        name={p.name}
        type="password"
        autoComplete="off"
        disabled={p.disabled}
        placeholder={p.saved ? p.savedText : ""}
        value={p.value}
        onChange={(e) => p.onChange(e.target.value)}
      />
    </label>
  );
}

export function SiteForm(p: Props) {
  const { form, errors } = p;
  const protocols = useApp((s) => s.protocols);
  const change = (patch: Partial<Profile>) => p.setForm({ ...form, ...patch });
  const err = (field: string): ReactNode =>
    p.showErrors && errors[field] ? (
      <span className="field-error" data-error={field}>
        {errors[field]}
      </span>
    ) : null;
  const replace = `Saved in ${p.store}. Type to replace.`;
  const s3 = isS3(protocols, form.protocol);
  const logonTypes: { value: AuthMode["type"]; label: string }[] = [
    { value: "password", label: "Normal (password)" },
    { value: "ask", label: "Ask for password every time" },
    ...(takesKeyLogin(protocols, form.protocol)
      ? ([
          { value: "key_file", label: "Key file" },
          { value: "agent", label: "SSH agent (ssh-agent, 1Password, Pageant)" },
        ] as const)
      : []),
    ...(takesAnonymous(protocols, form.protocol) ? ([{ value: "anonymous", label: "Anonymous" }] as const) : []),
  ];
  const proxy = form.proxy;
  const jump = form.jump;

  return (
    <>
      <fieldset>
        <legend>General</legend>
        <label>
          Name
          <input name="name" value={form.name} onChange={(e) => change({ name: e.target.value })} />
          {err("name")}
        </label>
        <label>
          Folder
          <input
            name="folder"
            list="site-folders"
            placeholder="My Sites"
            value={form.folder ?? ""}
            onChange={(e) => change({ folder: e.target.value || null })}
          />
          <datalist id="site-folders">
            {p.folders.map((f) => (
              <option key={f} value={f} />
            ))}
          </datalist>
        </label>
        <label>
          Protocol
          <select name="protocol" value={form.protocol} onChange={(e) => p.setForm(changeProtocol(protocols, form, e.target.value as Protocol))}>
            {protocolChoices(protocols).map((x) => (
              <option key={x.value} value={x.value}>
                {x.label}
              </option>
            ))}
          </select>
        </label>
        {isUnencrypted(protocols, form.protocol) && (
          <p className="note warn">
            <Icon name="warning" /> This connection is not encrypted. Your password and files can be read by anyone on the network path. Prefer an encrypted protocol.
          </p>
        )}
      </fieldset>
      <fieldset>
        <legend>Server</legend>
        <label>
          {s3 ? "Endpoint" : "Host"}
          <input
            name="host"
            list={s3 ? "s3-endpoints" : undefined}
            placeholder={s3 ? "s3.amazonaws.com" : "sftp.example.com"}
            value={form.host}
            onChange={(e) => change({ host: e.target.value })}
          />
          {s3 && (
            <datalist id="s3-endpoints">
              {S3_ENDPOINTS.map((x) => (
                <option key={x.host} value={x.host} label={x.label} />
              ))}
            </datalist>
          )}
          {err("host")}
        </label>
        <label>
          Port
          <input name="port" inputMode="numeric" value={String(form.port)} onChange={(e) => change({ port: digits(e.target.value) })} />
          {err("port")}
        </label>
        {s3 && (
          <label>
            Region
            <input
              name="region"
              placeholder="us-east-1 (auto for R2)"
              value={form.region ?? ""}
              onChange={(e) => change({ region: e.target.value.trim() || null })}
            />
            <small className="muted">Folders at the top level are your buckets.</small>
          </label>
        )}
        <label>
          Keep deleted and overwritten files for (days)
          <input
            name="keep_deleted_days"
            type="number"
            min={0}
            max={3650}
            value={String(form.keep_deleted_days)}
            onChange={(e) => change({ keep_deleted_days: keptDays(e.target.value) })}
          />
          <small className="muted">
            0 = off. Kept copies live in a hidden .zav-versions folder on the site and can be restored from the file list.
          </small>
        </label>
        {form.keep_deleted_days > 0 && (
          <label>
            Folder for kept copies (optional)
            <input
              name="versions_path"
              placeholder="<start folder>/.zav-versions"
              value={form.versions_path ?? ""}
              onChange={(e) => change({ versions_path: e.target.value || null })}
            />
          </label>
        )}
        {isFtp(protocols, form.protocol) && (
          <label>
            Transfer mode
            <select
              name="passive_mode"
              value={form.passive_mode === false ? "active" : "passive"}
              onChange={(e) => change({ passive_mode: e.target.value !== "active" })}
            >
              <option value="passive">Passive (recommended)</option>
              <option value="active">Active</option>
            </select>
          </label>
        )}
      </fieldset>
      <fieldset>
        <legend>Login</legend>
        <label>
          Logon type
          <select name="auth" value={form.auth.type} onChange={(e) => change({ auth: loginOf(form.auth, e.target.value as AuthMode["type"]) })}>
            {logonTypes.map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </select>
          {err("auth")}
        </label>
        <label>
          {s3 ? "Access key ID" : "User"}
          <input name="username" disabled={form.auth.type === "anonymous"} value={form.username} onChange={(e) => change({ username: e.target.value })} />
          {err("username")}
        </label>
        {form.auth.type === "key_file" && (
          <label>
            Private key file
            <span className="inline">
              <input
                name="keyPath"
                placeholder="~/.ssh/id_ed25519"
                value={form.auth.path}
                onChange={(e) => change({ auth: { type: "key_file", path: e.target.value } })}
              />
              <button
                type="button"
                onClick={() => void choose({ title: "Choose your SSH private key" }, (path) => change({ auth: { type: "key_file", path } }))}
              >
                Browse…
              </button>
            </span>
            {err("keyPath")}
          </label>
        )}
        {(form.auth.type === "password" || form.auth.type === "key_file") && (
          <>
            <SecretField
              label={form.auth.type === "key_file" ? "Key passphrase (if any)" : s3 ? "Secret access key" : "Password"}
              name="secret"
              value={p.secrets.site}
              saved={p.hasSecret}
              savedText={replace}
              onChange={(site) => p.setSecrets({ ...p.secrets, site })}
            />
            <label className="check">
              <input type="checkbox" name="remember" checked={p.remember} onChange={(e) => p.setRemember(e.target.checked)} /> Save in {p.store}
              {p.phone ? "" : " (never stored in plain text)"}
            </label>
          </>
        )}
      </fieldset>
      <fieldset>
        <legend>Start folders</legend>
        <label>
          On the server
          <input name="remote_path" placeholder="Home folder" value={form.remote_path ?? ""} onChange={(e) => change({ remote_path: e.target.value || null })} />
          {isWebDav(protocols, form.protocol) && <small className="muted">Nextcloud and ownCloud: /remote.php/dav/files/your-user-name</small>}
        </label>
        <label>
          {p.phone ? "On this phone" : "On this computer"}
          <span className="inline">
            <input name="local_path" placeholder="Unchanged" value={form.local_path ?? ""} onChange={(e) => change({ local_path: e.target.value || null })} />
            <button
              type="button"
              aria-label="Choose folder"
              onClick={() => void choose({ directory: true }, (path) => change({ local_path: path }))}
            >
              …
            </button>
          </span>
        </label>
      </fieldset>
      <fieldset>
        <legend>Website (optional)</legend>
        <label>
          Website address
          <input name="web_url" placeholder="https://www.example.com" value={form.web_url ?? ""} onChange={(e) => change({ web_url: e.target.value || null })} />
          {err("web_url") ?? <small className="muted">For previewing pages in your browser</small>}
        </label>
        <label>
          Web root folder
          <input name="web_root" placeholder="/public_html" value={form.web_root ?? ""} onChange={(e) => change({ web_root: e.target.value || null })} />
          <small className="muted">Server folder that the website shows</small>
        </label>
      </fieldset>
      {offersProxy(protocols, form.protocol) && (
        <details className="proxy-jump" open={Boolean(form.proxy || form.jump) || undefined}>
          <summary>Proxy and jump host</summary>
          <label>
            Proxy
            <select
              name="proxy"
              value={proxy?.kind ?? ""}
              onChange={(e) => p.setForm(chooseProxy(form, (e.target.value || null) as "socks5" | "http" | null))}
            >
              <option value="">None (connect directly)</option>
              <option value="socks5">SOCKS5</option>
              <option value="http">HTTP (CONNECT)</option>
            </select>
          </label>
          {proxy && (
            <>
              <HostPort
                name="proxy"
                label="Proxy host"
                placeholder="proxy.example.com"
                value={proxy}
                onChange={(hp) => change({ proxy: { ...proxy, ...hp } })}
              />
              <label>
                Proxy user (if needed)
                <input
                  name="proxy_user"
                  value={proxy.username ?? ""}
                  onChange={(e) => change({ proxy: { ...proxy, username: e.target.value || null } })}
                />
              </label>
              <SecretField
                label="Proxy password"
                name="proxy_secret"
                value={p.secrets.proxy}
                saved={p.saved && Boolean(proxy.username)}
                savedText={replace}
                disabled={!proxy.username}
                onChange={(proxySecret) => p.setSecrets({ ...p.secrets, proxy: proxySecret })}
              />
            </>
          )}
          {err("proxy")}
          {isSsh(protocols, form.protocol) && (
            <label className="check">
              <input type="checkbox" name="use_jump" checked={Boolean(jump)} onChange={(e) => p.setForm(chooseJump(form, e.target.checked))} /> Connect
              through a jump host (bastion) first
            </label>
          )}
          {isSsh(protocols, form.protocol) && jump && (
            <>
              <HostPort
                name="jump"
                label="Jump host"
                placeholder="bastion.example.com"
                value={jump}
                onChange={(hp) => change({ jump: { ...jump, ...hp } })}
              />
              <label>
                Jump host user
                <input name="jump_user" value={jump.username} onChange={(e) => change({ jump: { ...jump, username: e.target.value } })} />
              </label>
              <label>
                Jump host login
                <select
                  name="jump_auth"
                  value={jump.auth.type}
                  onChange={(e) => {
                    const type = e.target.value as AuthMode["type"];
                    change({ jump: { ...jump, auth: type === "key_file" ? { type, path: "" } : ({ type } as AuthMode) } });
                  }}
                >
                  <option value="agent">SSH agent</option>
                  <option value="key_file">Key file</option>
                  <option value="password">Password</option>
                </select>
              </label>
              {jump.auth.type === "key_file" && (
                <label>
                  Jump host key file
                  <input
                    name="jump_key"
                    value={jump.auth.path}
                    onChange={(e) => change({ jump: { ...jump, auth: { type: "key_file", path: e.target.value } } })}
                  />
                </label>
              )}
              {jump.auth.type !== "agent" && (
                <SecretField
                  label={jump.auth.type === "key_file" ? "Key passphrase (if any)" : "Jump host password"}
                  name="jump_secret"
                  value={p.secrets.jump}
                  saved={p.saved}
                  savedText={replace}
                  onChange={(jumpSecret) => p.setSecrets({ ...p.secrets, jump: jumpSecret })}
                />
              )}
              {err("jump")}
            </>
          )}
        </details>
      )}
      <fieldset>
        <legend>Notes</legend>
        <textarea
          name="notes"
          rows={2}
          placeholder="Anything worth remembering about this site"
          value={form.notes ?? ""}
          onChange={(e) => change({ notes: e.target.value || null })}
        />
        <label className="check">
          <input type="checkbox" name="favorite" checked={form.favorite} onChange={(e) => change({ favorite: e.target.checked })} /> Show under
          Favorites
        </label>
      </fieldset>
    </>
  );
}
