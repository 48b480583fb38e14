// The assistant's six tools: their definitions sent with every chat turn, what the page does for
// each call, the texts that go back to the AI service, and the proposals the user approves.
//
// Reads run at once only inside the folders open in the tab (its local and its server folder) and
// never on key or credential files (.ssh and the like, key-like names, the program's data folder);
// any other read becomes a proposal the user allows or declines, with the exact path shown. Changes
// (queued transfers, written files) are always proposals, each listing the exact paths they touch.
// A written file counts as new only when reading it failed with "not found"; any other read failure
// refuses the write, so a file that could not be read is never replaced.
import type { LogRecord, TransferJob } from "../generated/commands";
import { errorText, isCommandError } from "../errors";
import { joinLocalPath, joinRemotePath, sizeText } from "../format";
import type { EntryView, FolderListing, NewTransferView } from "../store/backend";

export interface ToolDef {
  name: string;
  description: string;
  parameters: Record<string, unknown>;
}

const SIDE = { type: "string", enum: ["local", "remote"] };

export const TOOL_DEFS: ToolDef[] = [
  {
    name: "list_folder",
    description:
      "List a folder on this computer (side 'local') or on the connected server (side 'remote'). Returns name, type, size, modified time and permissions for up to 300 entries.",
    parameters: {
      type: "object",
      properties: { side: SIDE, path: { type: "string", description: "Absolute path of the folder" } },
      required: ["side", "path"],
    },
  },
  {
    name: "read_text_file",
    description:
      "Read a text file (config, log, script, HTML...) from this computer or the connected server. Files over 5 MB or binary files can't be read.",
    parameters: {
      type: "object",
      properties: { side: SIDE, path: { type: "string", description: "Absolute path of the file" } },
      required: ["side", "path"],
    },
  },
  {
    name: "get_transfer_queue",
    description: "Get the transfer queue: each job's direction, paths, state, progress and last error.",
    parameters: { type: "object", properties: {} },
  },
  {
    name: "get_recent_log",
    description:
      "Get the most recent lines of the app's message log (connection and transfer messages; secrets are redacted).",
    parameters: {
      type: "object",
      properties: {
        lines: { type: "integer", minimum: 1, maximum: 300, description: "How many lines, newest last (default 100)" },
      },
    },
  },
  {
    name: "queue_transfers",
    description:
      "Propose uploading or downloading files or folders on the connected server. The user must approve before anything is queued. Folders transfer recursively.",
    parameters: {
      type: "object",
      properties: {
        direction: { type: "string", enum: ["upload", "download"] },
        paths: {
          type: "array",
          items: { type: "string" },
          description: "Absolute source paths: local paths for upload, server paths for download",
        },
        target_dir: {
          type: "string",
          description: "Absolute destination folder: on the server for upload, on this computer for download",
        },
      },
      required: ["direction", "paths", "target_dir"],
    },
  },
  {
    name: "write_text_file",
    description:
      "Propose creating or replacing a text file on this computer or the connected server with new content. The user sees the change and must approve it. Use read_text_file first when changing an existing file, and send the complete new content.",
    parameters: {
      type: "object",
      properties: {
        side: SIDE,
        path: { type: "string", description: "Absolute path of the file" },
        content: { type: "string", description: "The full new file content" },
        summary: { type: "string", description: "One sentence describing the change, shown to the user" },
      },
      required: ["side", "path", "content", "summary"],
    },
  },
];

export const LIST_LIMIT = 300;
export const TEXT_LIMIT = 100_000;
export const QUEUE_LIMIT = 150;
export const NO_SERVER = "No server is connected in the current tab. Ask the user to connect first.";
export const DECLINED_CHANGE = "The user declined this change.";
export const DECLINED_READ = "The user did not allow this read.";

// What a proposal's run gives: the text for the service and the words on the card.
export interface ProposalResult {
  content: string;
  note: string;
}
export interface Proposal {
  title: string;
  details: string[];
  diff?: { before: string | null; after: string };
  run: () => Promise<ProposalResult>;
  // What the service is told when the user declines.
  declined: string;
}
export type ToolOutcome = { content: string; isError: boolean; activity: string } | { proposal: Proposal };

// The tab a tool acts on, as the store holds it.
export interface ToolTab {
  id: string;
  title: string;
  profileId: string | null;
  sessionId: string | null;
  connected: boolean;
  localPath: string;
  remotePath: string;
}

export interface TextFileView {
  path: string;
  content: string;
  size: number;
  modified: number | null;
}

export interface ToolEnv {
  activeTab(): ToolTab | null;
  tab(id: string): ToolTab | null;
  jobs(): TransferJob[];
  logs(): LogRecord[];
  // The program's data folder ("" while unknown).
  dataDir(): string;
  localList(path: string): Promise<FolderListing>;
  remoteList(sessionId: string, path: string): Promise<FolderListing>;
  localReadText(path: string): Promise<TextFileView>;
  remoteReadText(sessionId: string, path: string): Promise<TextFileView>;
  localWriteText(path: string, content: string, modified: number | null, size: number | null): Promise<TextFileView>;
  remoteWriteText(
    sessionId: string,
    path: string,
    content: string,
    modified: number | null,
    size: number | null,
  ): Promise<TextFileView>;
  queueAdd(items: NewTransferView[]): Promise<unknown>;
  refresh(tabId: string, side: "local" | "remote"): Promise<void> | void;
}

class ToolFailure extends Error {}
function failWith(message: string): never {
  throw new ToolFailure(message);
}

type Input = Record<string, unknown>;
type Side = "local" | "remote";

function sideOf(input: Input): Side {
  const side = input.side;
  if (side !== "local" && side !== "remote") failWith('"side" must be "local" or "remote"');
  return side as Side;
}
function textArg(input: Input, name: string): string {
  const v = input[name];
  if (typeof v !== "string" || v === "") failWith(`missing "${name}"`);
  return v as string;
}
function connectedTab(env: ToolEnv, id?: string): ToolTab & { sessionId: string; profileId: string } {
  const tab = id === undefined ? env.activeTab() : env.tab(id);
  if (!tab || !tab.connected || !tab.sessionId || !tab.profileId) failWith(NO_SERVER);
  return tab as ToolTab & { sessionId: string; profileId: string };
}

// "2024-05-01 13:07" in UTC; "" when missing.
export function utcMinute(unixSeconds: number | null | undefined): string {
  if (unixSeconds == null || !Number.isFinite(unixSeconds)) return "";
  const iso = new Date(unixSeconds * 1000).toISOString();
  return `${iso.slice(0, 10)} ${iso.slice(11, 16)}`;
}

export function listingContent(listing: FolderListing): string {
  const rows = listing.entries.slice(0, LIST_LIMIT).map((e) => {
    const full = e as EntryView & { permissions?: string | null };
    return [e.kind, e.name, e.kind === "file" ? sizeText(e.size) : "", utcMinute(e.modified), full.permissions ?? ""].join("\t");
  });
  let text = `${listing.path}\n${["type", "name", "size", "modified", "permissions"].join("\t")}`;
  if (rows.length) text += `\n${rows.join("\n")}`;
  const more = listing.entries.length - LIST_LIMIT;
  if (more > 0) text += `\n(${more} more not shown)`;
  return text;
}

export function fileContent(text: string): string {
  const chars = Array.from(text);
  if (chars.length <= TEXT_LIMIT) return text;
  return `${chars.slice(0, TEXT_LIMIT).join("")}\n[truncated: file has ${chars.length} characters]`;
}

export function queueReport(jobs: TransferJob[]): string {
  const kept = jobs.filter((j) => !(j.parent_id && j.state === "completed")).slice(-QUEUE_LIMIT);
  if (!kept.length) return "The queue is empty.";
  return kept
    .map((j) => {
      const paths = j.direction === "upload" ? `${j.local_path} -> ${j.remote_path}` : `${j.remote_path} -> ${j.local_path}`;
      const progress =
        j.bytes_total != null ? `${sizeText(j.bytes_done)} of ${sizeText(j.bytes_total)}` : sizeText(j.bytes_done);
      return [j.direction, j.state, paths, progress, j.error ? `error: ${j.error}` : ""].join(" | ");
    })
    .join("\n");
}

export function logLineCount(lines: unknown): number {
  const n = typeof lines === "number" ? lines : typeof lines === "string" && lines.trim() !== "" ? Number(lines) : NaN;
  if (!Number.isFinite(n) || n === 0) return 100;
  return Math.min(300, Math.max(1, Math.trunc(n) || 1));
}

export function logReport(logs: LogRecord[], n: number): { content: string; taken: number } {
  const taken = logs.slice(-n);
  if (!taken.length) return { content: "The log is empty.", taken: 0 };
  return {
    content: taken.map((r) => `${new Date(r.ts).toISOString()} ${r.level} ${r.message}`).join("\n"),
    taken: taken.length,
  };
}

// --- Which reads run at once -------------------------------------------------------------------

const CREDENTIAL_FOLDERS = new Set([".ssh", ".gnupg", ".aws"]);
const KEY_NAMES = /^(id_(rsa|dsa|ecdsa|ed25519)(_sk)?(\.pub)?|authorized_keys2?|known_hosts|\.netrc|\.pgpass|credentials)$/i;
const KEY_SUFFIXES = /\.(pem|key|ppk|p12|pfx|jks|keystore|kdbx|gpg|asc)$/i;

// The path's parts, or null when it is not a plain absolute path ("." or ".." parts, relative).
export function pathParts(path: string, side: Side): string[] | null {
  const separators = side === "local" ? /[\\/]+/ : /\/+/;
  const drive = side === "local" ? /^[A-Za-z]:[\\/]/.test(path) : false;
  if (!path.startsWith("/") && !drive && !(side === "local" && path.startsWith("\\"))) return null;
  const parts = path.split(separators).filter((p) => p !== "");
  if (parts.some((p) => p === "." || p === "..")) return null;
  return parts;
}

function within(parts: string[], folder: string, side: Side, caseless: boolean): boolean {
  const root = folder ? pathParts(folder, side) : null;
  if (!root) return false;
  const same = (a: string, b: string) => (caseless ? a.toLowerCase() === b.toLowerCase() : a === b);
  return root.length <= parts.length && root.every((p, i) => same(p, parts[i]));
}

// Why a read needs the user's approval, or null when it runs at once.
export function readNeedsApproval(env: ToolEnv, tab: ToolTab | null, side: Side, path: string): string | null {
  const parts = pathParts(path, side);
  if (!parts) return "it is not a plain absolute path";
  const caseless = side === "local" && /^[A-Za-z]:/.test(path);
  if (parts.some((p) => CREDENTIAL_FOLDERS.has(p.toLowerCase())) || (parts.length && (KEY_NAMES.test(parts[parts.length - 1]) || KEY_SUFFIXES.test(parts[parts.length - 1]))))
    return "it may hold keys or credentials";
  if (side === "local" && env.dataDir() && within(parts, env.dataDir(), side, caseless))
    return "it is in the program's own data folder";
  const open = side === "local" ? tab?.localPath : tab?.remotePath;
  if (!open || !within(parts, open, side, caseless)) return "it is outside the folders open in this tab";
  return null;
}

// --- Running a call ----------------------------------------------------------------------------

function place(side: Side, tab: ToolTab | null): string {
  return side === "remote" ? tab?.title || "server" : "this computer";
}

async function listFolder(env: ToolEnv, side: Side, path: string, sessionId: string | null) {
  const listing = side === "remote" ? await env.remoteList(sessionId!, path) : await env.localList(path);
  return {
    content: listingContent(listing),
    activity: `Listed ${listing.path} (${listing.entries.length} items)`,
  };
}
async function readFile(env: ToolEnv, side: Side, path: string, sessionId: string | null) {
  const file = side === "remote" ? await env.remoteReadText(sessionId!, path) : await env.localReadText(path);
  return { content: fileContent(file.content), activity: `Read ${file.path} (${sizeText(file.size)})` };
}

function readTool(env: ToolEnv, name: string, input: Input): ToolOutcome | Promise<ToolOutcome> {
  const side = sideOf(input);
  const path = textArg(input, "path");
  const tab = side === "remote" ? connectedTab(env) : env.activeTab();
  const sessionId = side === "remote" ? tab!.sessionId : null;
  const read = name === "list_folder" ? listFolder : readFile;
  const why = readNeedsApproval(env, tab, side, path);
  if (why === null) return read(env, side, path, sessionId).then((r) => ({ ...r, isError: false }));
  const what = name === "list_folder" ? "List the folder" : "Read the file";
  return {
    proposal: {
      title: `${what} ${path} on ${place(side, tab)}`,
      details: [path, `Asked because ${why}. Its contents go to the AI service.`],
      declined: DECLINED_READ,
      run: async () => {
        const current = side === "remote" ? connectedTab(env, tab!.id) : tab;
        const r = await read(env, side, path, side === "remote" ? current!.sessionId : null);
        return { content: r.content, note: r.activity };
      },
    },
  };
}

export function parentOf(path: string, separator: string): string {
  let p = path;
  while (p.length > 1 && p.endsWith(separator)) p = p.slice(0, -1);
  const at = p.lastIndexOf(separator);
  if (at < 0) return "/";
  if (at === 0) return separator;
  return p.slice(0, at);
}
export function lastComponent(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  const at = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  return trimmed.slice(at + 1);
}

async function queueTransfers(env: ToolEnv, input: Input): Promise<ToolOutcome> {
  const tab = connectedTab(env);
  const direction = input.direction;
  if (direction !== "upload" && direction !== "download") failWith('"direction" must be "upload" or "download"');
  const paths = (Array.isArray(input.paths) ? input.paths : []).filter((p): p is string => typeof p === "string" && p !== "");
  if (!paths.length) failWith('"paths" must list at least one path');
  const target = textArg(input, "target_dir");
  const upload = direction === "upload";
  const groups = new Map<string, string[]>();
  for (const p of paths) {
    const sep = upload && p.includes("\\") && !p.includes("/") ? "\\" : "/";
    const parent = parentOf(p, sep);
    groups.set(parent, [...(groups.get(parent) ?? []), p]);
  }
  const transfers: NewTransferView[] = [];
  const skipped: string[] = [];
  for (const [parent, members] of groups) {
    let entries: EntryView[] = [];
    try {
      entries = (upload ? await env.localList(parent) : await env.remoteList(tab.sessionId, parent)).entries;
    } catch {
      entries = [];
    }
    for (const p of members) {
      const entry = entries.find((e) => e.name === lastComponent(p));
      if (!entry || entry.kind === "symlink" || entry.kind === "other") {
        skipped.push(p);
        continue;
      }
      const isDir = entry.kind === "dir";
      transfers.push({
        profile_id: tab.profileId,
        direction,
        local_path: upload ? entry.path : joinLocalPath(target, entry.name),
        remote_path: upload ? joinRemotePath(target, entry.name) : entry.path,
        is_dir: isDir,
        size: isDir ? null : (entry.size ?? null),
      });
    }
  }
  if (!transfers.length) failWith(`None of these paths exist (or they are links): ${skipped.join(", ")}`);
  const n = transfers.length;
  const title = `${upload ? "Upload" : "Download"} ${n} item${n === 1 ? "" : "s"} to ${upload ? `${tab.title}:${target}` : target}`;
  // Each line shows where the item lands as well, so the user sees every path it may replace.
  const details = transfers.map(
    (t) => `${t.is_dir ? "📁" : "📄"} ${upload ? t.local_path : t.remote_path} → ${upload ? t.remote_path : t.local_path}`,
  );
  for (const p of skipped) details.push(`Skipped (not found or a link): ${p}`);
  return {
    proposal: {
      title,
      details,
      declined: DECLINED_CHANGE,
      run: async () => {
        await env.queueAdd(transfers);
        const text = `Queued ${n} transfer(s). They run in the background; use get_transfer_queue to check progress.`;
        return { content: text, note: text };
      },
    },
  };
}

function isNotFound(err: unknown): boolean {
  return isCommandError(err) && err.code === "PATH_NOT_FOUND";
}

async function writeTextFile(env: ToolEnv, input: Input): Promise<ToolOutcome> {
  const side = sideOf(input);
  const path = textArg(input, "path");
  const content = input.content;
  if (typeof content !== "string") failWith('missing "content"');
  const summary = typeof input.summary === "string" ? input.summary : "";
  const tab = side === "remote" ? connectedTab(env) : env.activeTab();
  let previous: TextFileView | null = null;
  try {
    previous = side === "remote" ? await env.remoteReadText(tab!.sessionId!, path) : await env.localReadText(path);
  } catch (err) {
    if (!isNotFound(err)) failWith(`${path} could not be read, so it is not replaced: ${errorText(err)}`);
  }
  const name = lastComponent(path);
  const tabId = tab?.id ?? null;
  return {
    proposal: {
      title: `${previous ? "Edit" : "Create"} ${name} on ${place(side, tab)}`,
      details: summary ? [path, summary] : [path],
      diff: { before: previous ? previous.content : null, after: content as string },
      declined: DECLINED_CHANGE,
      run: async () => {
        const modified = previous ? previous.modified : null;
        const size = previous ? previous.size : null;
        let saved: TextFileView;
        if (side === "remote") {
          const now = connectedTab(env, tabId!);
          saved = await env.remoteWriteText(now.sessionId, path, content as string, modified, size);
        } else {
          saved = await env.localWriteText(path, content as string, modified, size);
        }
        if (tabId) await env.refresh(tabId, side);
        const text = `Saved ${path} (${saved.size} bytes).`;
        return { content: text, note: text };
      },
    },
  };
}

// Runs one call of the service; never throws.
export async function runTool(env: ToolEnv, name: string, input: unknown): Promise<ToolOutcome> {
  const args: Input = input && typeof input === "object" && !Array.isArray(input) ? (input as Input) : {};
  try {
    switch (name) {
      case "list_folder":
      case "read_text_file":
        return await readTool(env, name, args);
      case "get_transfer_queue": {
        const jobs = env.jobs();
        const shown = jobs.filter((j) => !(j.parent_id && j.state === "completed")).slice(-QUEUE_LIMIT);
        return { content: queueReport(jobs), isError: false, activity: `Checked the transfer queue (${shown.length} jobs)` };
      }
      case "get_recent_log": {
        const r = logReport(env.logs(), logLineCount(args.lines));
        return { content: r.content, isError: false, activity: `Read the last ${r.taken} log lines` };
      }
      case "queue_transfers":
        return await queueTransfers(env, args);
      case "write_text_file":
        return await writeTextFile(env, args);
      default:
        return { content: `Unknown tool ${name}`, isError: true, activity: `Unknown tool ${name}` };
    }
  } catch (err) {
    const message = errorText(err);
    return { content: message, isError: true, activity: `${name} failed: ${message}` };
  }
}
