// The Site Manager's rules on saved sites: the protocol facts, a new site, normalising a listed
// site for the form, the grouped and searched list, a protocol change and the form's validation.
//
// Every fact about a protocol (family, default port, TLS, which logins and proxies it takes) comes
// from the back end's protocol table, which `app_info` answers and the page store keeps
// (`protocols`); the page adds only its labels and the order of its select.
import type { AuthMode, Profile, Protocol, ProtocolInfo } from "../api";

export type ListedSite = Profile & { has_secret?: boolean };
export type ProtocolTable = readonly ProtocolInfo[];

// The select's order and labels. Device sites come from the organisation, never from here.
const PROTOCOL_LABELS: [Protocol, string][] = [
  ["sftp", "SFTP – SSH File Transfer Protocol"],
  ["ftps", "FTPS – FTP over explicit TLS"],
  ["ftps_implicit", "FTPS – FTP over implicit TLS"],
  ["ftp", "FTP – unencrypted (not recommended)"],
  ["s3", "S3 – Amazon S3, Cloudflare R2, Backblaze B2, Wasabi, MinIO"],
  ["webdavs", "WebDAV over HTTPS – Nextcloud, ownCloud, NAS"],
  ["webdav", "WebDAV over HTTP – unencrypted (not recommended)"],
];

// The labelled protocols the back end knows, in the select's order.
export const protocolChoices = (table: ProtocolTable) =>
  PROTOCOL_LABELS.filter(([value]) => table.some((r) => r.protocol === value)).map(([value, label]) => ({ value, label }));

// Quick connect's short labels, in the same order.
const QUICK_LABELS: Partial<Record<Protocol, string>> = {
  sftp: "SFTP",
  ftps: "FTPS",
  ftps_implicit: "FTPS (implicit)",
  ftp: "FTP",
  s3: "S3",
  webdavs: "WebDAV",
  webdav: "WebDAV (HTTP)",
};
export const quickChoices = (table: ProtocolTable) =>
  PROTOCOL_LABELS.filter(([value]) => table.some((r) => r.protocol === value)).map(([value]) => ({ value, label: QUICK_LABELS[value] ?? value.toUpperCase() }));

const factsOf = (table: ProtocolTable, p: string) => table.find((r) => r.protocol === p);
// A protocol the table does not hold (before app_info answered) is taken as SFTP's port.
export const defaultPort = (table: ProtocolTable, p: string) => factsOf(table, p)?.default_port ?? 22;
export const isFtp = (table: ProtocolTable, p: string) => factsOf(table, p)?.family === "ftp";
export const isSsh = (table: ProtocolTable, p: string) => factsOf(table, p)?.family === "sftp";
export const isS3 = (table: ProtocolTable, p: string) => factsOf(table, p)?.family === "s3";
export const isWebDav = (table: ProtocolTable, p: string) => factsOf(table, p)?.family === "webdav";
export const takesKeyLogin = (table: ProtocolTable, p: string) => factsOf(table, p)?.key_login === true;
export const takesAnonymous = (table: ProtocolTable, p: string) => factsOf(table, p)?.anonymous === true;
export const takesProxy = (table: ProtocolTable, p: string) => factsOf(table, p)?.proxy === true;
// Clear text on the wire (SSH brings its own encryption).
export const isUnencrypted = (table: ProtocolTable, p: string) => {
  const r = factsOf(table, p);
  return r !== undefined && r.tls === "none" && r.family !== "sftp";
};
// A family that never goes through a proxy (an FTP protocol refusing one is named apart).
const proxyFamilyRefuses = (table: ProtocolTable, p: string) => !takesProxy(table, p) && !isFtp(table, p);
// The form's proxy and jump-host section: for every family that may take a proxy.
export const offersProxy = (table: ProtocolTable, p: string) => !proxyFamilyRefuses(table, p);

export function newSite(table: ProtocolTable): Profile {
  return {
    id: "",
    name: "New site",
    folder: null,
    protocol: "sftp",
    host: "",
    port: defaultPort(table, "sftp"),
    username: "",
    auth: { type: "password" },
    remote_path: null,
    local_path: null,
    passive_mode: true,
    favorite: false,
    notes: null,
    web_url: null,
    web_root: null,
    proxy: null,
    jump: null,
    region: null,
    managed: false,
    keep_deleted_days: 0,
    versions_path: null,
  };
}

export function normalise(site: ListedSite): Profile {
  const { has_secret: _dropped, ...rest } = site;
  return {
    ...rest,
    folder: rest.folder ?? null,
    remote_path: rest.remote_path ?? null,
    local_path: rest.local_path ?? null,
    notes: rest.notes ?? null,
    web_url: rest.web_url ?? null,
    web_root: rest.web_root ?? null,
    passive_mode: rest.passive_mode ?? true,
  };
}

export interface SiteGroup {
  name: string;
  sites: ListedSite[];
}

export function groupSites(sites: ListedSite[], search: string): SiteGroup[] {
  const needle = search.trim().toLowerCase();
  const shown = needle
    ? sites.filter((s) => [s.name, s.host, s.username, s.folder ?? ""].join(" ").toLowerCase().includes(needle))
    : sites;
  const groups: SiteGroup[] = [];
  const favorites = shown.filter((s) => s.favorite);
  if (favorites.length > 0) groups.push({ name: "★ Favorites", sites: favorites });
  const byFolder = new Map<string, ListedSite[]>();
  for (const s of shown) {
    const name = (s.folder ?? "").trim() || "My Sites";
    if (!byFolder.has(name)) byFolder.set(name, []);
    byFolder.get(name)!.push(s);
  }
  for (const [name, list] of byFolder) groups.push({ name, sites: list });
  return groups;
}

export function siteLine(s: ListedSite): string {
  if (s.managed) return s.protocol === "device" ? s.notes || "Your computer" : "Department site";
  return `${s.protocol.toUpperCase().replace("_IMPLICIT", " implicit")} · ${s.host}`;
}

export function changeProtocol(table: ProtocolTable, site: Profile, protocol: Protocol): Profile {
  let auth: AuthMode = site.auth;
  if (!takesKeyLogin(table, protocol) && (auth.type === "key_file" || auth.type === "agent")) auth = { type: "password" };
  if (!takesAnonymous(table, protocol) && auth.type === "anonymous") auth = { type: "password" };
  const port = site.port === defaultPort(table, site.protocol) ? defaultPort(table, protocol) : site.port;
  return {
    ...site,
    protocol,
    auth,
    port,
    jump: isSsh(table, protocol) ? site.jump : null,
    proxy: proxyFamilyRefuses(table, protocol) ? null : site.proxy,
    region: protocol === "s3" ? (site.region ?? "us-east-1") : null,
  };
}

const validPort = (p: number) => Number.isInteger(p) && p >= 1 && p <= 65535;

// Messages by field; a later rule overwrites an earlier one of the same field.
export function validate(table: ProtocolTable, s: Profile): Record<string, string> {
  const e: Record<string, string> = {};
  if (!s.name.trim()) e.name = "Give the site a name.";
  if (!s.host.trim()) e.host = "Enter the server host name or IP address.";
  else if (/[\s/]/.test(s.host)) e.host = "Enter only the host name, without spaces, slashes or ftp://.";
  if (!validPort(s.port)) e.port = "Port must be between 1 and 65535.";
  if (!s.username.trim() && s.auth.type !== "anonymous") e.username = "Enter the user name.";
  if (s.auth.type === "anonymous" && !takesAnonymous(table, s.protocol)) e.auth = "Anonymous login is only for FTP.";
  if (s.proxy && proxyFamilyRefuses(table, s.protocol)) e.proxy = "Proxies work with SFTP and FTP sites.";
  if (s.web_url && !/^https?:\/\/\S+$/i.test(s.web_url)) e.web_url = "Start the website URL with http:// or https://.";
  if (s.auth.type === "key_file" && !takesKeyLogin(table, s.protocol)) e.auth = "Key files only work with SFTP.";
  if (s.auth.type === "key_file" && !s.auth.path) e.keyPath = "Choose your private key file.";
  if (s.auth.type === "agent" && !takesKeyLogin(table, s.protocol)) e.auth = "The SSH agent only works with SFTP.";
  if (s.proxy && (!s.proxy.host.trim() || !validPort(s.proxy.port))) e.proxy = "Enter the proxy's host and port.";
  if (s.proxy && !takesProxy(table, s.protocol) && isFtp(table, s.protocol))
    e.proxy = "Implicit FTPS cannot go through a proxy; use explicit FTPS.";
  if (s.jump && (!s.jump.host.trim() || !s.jump.username.trim() || !validPort(s.jump.port)))
    e.jump = "Enter the jump host's address, port and user name.";
  if (s.jump && s.jump.auth.type === "key_file" && !s.jump.auth.path) e.jump = "Choose the jump host's key file.";
  return e;
}

// Endpoint suggestions for S3 sites (the Cloudflare one with a place for the account id).
export const S3_ENDPOINTS: { label: string; host: string }[] = [
  { label: "Amazon S3", host: "s3.amazonaws.com" },
  { label: "Cloudflare R2", host: "ACCOUNT_ID.r2.cloudflarestorage.com" },
  { label: "Backblaze B2", host: "s3.us-west-004.backblazeb2.com" },
  { label: "Wasabi", host: "s3.wasabisys.com" },
  { label: "DigitalOcean Spaces", host: "nyc3.digitaloceanspaces.com" },
];

// Days to keep deleted and overwritten files: 0-3650, empty (or not a number) is 0.
export function keptDays(text: string): number {
  const n = Math.trunc(Number(text));
  if (text.trim() === "" || !Number.isFinite(n)) return 0;
  return Math.min(3650, Math.max(0, n));
}

// Choosing a proxy kind keeps an existing host, port and user; a new proxy starts at the kind's port.
export function chooseProxy(site: Profile, kind: "socks5" | "http" | null): Profile {
  if (kind === null) return { ...site, proxy: null };
  const proxy = site.proxy ? { ...site.proxy, kind } : { kind, host: "", port: kind === "http" ? 8080 : 1080, username: null };
  return { ...site, proxy };
}

// Turning the jump host on starts with port 22, the site's user name and the SSH agent.
export function chooseJump(site: Profile, on: boolean): Profile {
  return { ...site, jump: on ? { host: "", port: 22, username: site.username, auth: { type: "agent" } } : null };
}

// Any login but a key file is stored as its type alone; a key file keeps an existing path.
export function loginOf(current: AuthMode, type: AuthMode["type"]): AuthMode {
  return type === "key_file" ? { type, path: current.type === "key_file" ? current.path : "" } : ({ type } as AuthMode);
}

const TEST_HINTS: Record<string, string> = {
  AUTH_HOSTKEY_UNKNOWN: " Use Connect to review and trust the server's host key first.",
  AUTH_PASSWORD_REQUIRED: " Enter the password above.",
  CONNECTION: " Check the host name, port and your network or firewall.",
  AUTH_TLS: " The server's TLS certificate could not be verified.",
  AUTH_FAILED: " Check the user name and password.",
};

// A failed test: the error's message and the hint its code calls for.
export function testFailure(code: string, message: string): string {
  return message + (TEST_HINTS[code] ?? "");
}
