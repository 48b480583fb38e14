// Quick connect: the toolbar form's reading of what was typed (an address such as
// "sftp://user@host:2222" wins over the form's protocol, user and port), and the action that saves
// one site per host, port, user and protocol in the folder "Quick Connect" and connects to it.
import { api, type Profile, type Protocol } from "../api";
import { errorText } from "../errors";
import { defaultPort, isSsh, newSite, type ProtocolTable } from "./sites";
import { appStore } from "./useApp";

export const QUICK_FOLDER = "Quick Connect";

export interface QuickFields {
  protocol: Protocol;
  host: string;
  port: string;
  username: string;
}

export type QuickTarget = { protocol: Protocol; host: string; port: number; username: string };

const ADDRESS = /^(sftp|ftps|ftp):\/\/(?:([^@]*)@)?([^/:]+)(?::(\d*))?/i;

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// The site to connect to, or the words of what is missing.
export function readQuickFields(table: ProtocolTable, fields: QuickFields): QuickTarget | { error: string } {
  let host = fields.host.trim();
  let protocol = fields.protocol;
  let username = fields.username.trim();
  let portText = fields.port.trim();
  const address = ADDRESS.exec(host);
  if (address) {
    protocol = address[1].toLowerCase() as Protocol;
    if (address[2] !== undefined) username = decoded(address[2].split(":")[0]);
    host = address[3];
    if (address[4]) portText = address[4];
  }
  if (!host) return { error: "Enter a host to connect to." };
  const port = portText ? Number(portText) : defaultPort(table, protocol);
  if (!Number.isInteger(port) || port < 1 || port > 65535) return { error: "Port must be between 1 and 65535." };
  if (!username && isSsh(table, protocol)) return { error: "Enter a user name for SFTP." };
  return { protocol, host, port, username };
}

export function quickSite(table: ProtocolTable, target: QuickTarget, existing: Profile | undefined): Profile {
  return {
    ...newSite(table),
    id: existing?.id ?? "",
    name: target.username ? `${target.username}@${target.host}` : target.host,
    folder: QUICK_FOLDER,
    protocol: target.protocol,
    host: target.host,
    port: target.port,
    username: target.username,
    auth: target.username ? { type: "ask" } : { type: "anonymous" },
    passive_mode: true,
    favorite: false,
  };
}

export async function quickConnect(target: QuickTarget, password: string) {
  const store = appStore.getState();
  // The tab that was active when the form was sent, even if another is chosen while saving.
  const tabId = store.activeTabId;
  const existing = (store.profiles as Profile[]).find(
    (p) =>
      p.folder === QUICK_FOLDER &&
      p.host === target.host &&
      p.port === target.port &&
      p.username === target.username &&
      p.protocol === target.protocol,
  );
  let saved: Profile;
  try {
    saved = await api.saveProfile({ profile: quickSite(store.protocols, target, existing), secret: null, proxy_secret: null, jump_secret: null, remember: false });
  } catch (err) {
    store.toast("error", errorText(err));
    return;
  }
  await store.reloadProfiles();
  await appStore.getState().connectTab(tabId, saved.id, password || null, false);
}
