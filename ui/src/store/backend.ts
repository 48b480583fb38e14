// What the page store asks of the back end: the command wrappers and event subscriptions it uses.
// The store is built over this interface (createAppStore), so tests hand it a fake back end and the
// main window hands it `api`. Each answer's type is the generated one of its command
// (ui/src/generated/commands.ts); until a command is in the table the shape the store reads of it
// stands in (AnswerOr), and the generated type takes over once the command lands.
import type { Unlisten } from "../api";
import type { Commands, EngineEvent, LogRecord, ProtocolInfo, SessionFeatures, TransferJob } from "../generated/commands";

// The command's generated answer, or Fallback while the command is not in the table yet.
export type AnswerOr<K extends string, Fallback> = K extends keyof Commands ? Commands[K]["answer"] : Fallback;

// What the store reads of a directory entry and of a folder listing.
export interface EntryView {
  name: string;
  path: string;
  kind: string; // "file", "dir", "symlink", "other"
  size?: number | null;
  modified?: number | null;
  lossy?: boolean; // the name's bytes were not UTF-8: shown approximately, refused by every operation
}
export interface FolderListing {
  path: string;
  parent?: string | null;
  entries: EntryView[];
}

// What the store reads of a saved site and of the settings.
export interface ProfileView {
  id: string;
  name: string;
  protocol: string;
  managed?: boolean;
  host?: string;
  port?: number;
  username?: string;
  notes?: string | null;
  auth?: { type: string };
  local_path?: string | null;
}
export interface ConnectedView {
  session_id: string;
  home: string;
  label: string;
  features: SessionFeatures;
}
export type SettingsView = Record<string, unknown>;

// One transfer for queue_add, snake_case as the back end reads it.
export interface NewTransferView {
  profile_id: string;
  dest_profile_id?: string | null;
  direction: "upload" | "download" | "copy";
  local_path: string;
  remote_path: string;
  is_dir: boolean;
  size: number | null;
}

export interface OrgMessageView {
  id: number;
  from_user_id?: string;
  from_name: string;
  audience?: string;
  body: string;
  at?: number;
  read?: boolean;
}
// The server's public configuration and the signed-in user, as the organisation status carries them.
export interface OrgConfigView {
  name?: string;
  trellum_client_id?: string | null;
  email_login?: boolean;
  registration?: boolean;
  test_login?: boolean;
}
export interface OrgUserView {
  id?: string;
  name?: string;
  role?: string;
  personal_sites?: boolean;
}
export interface OrgStatusView {
  signed_in: boolean;
  server_url?: string | null;
  config?: OrgConfigView | null;
  user?: OrgUserView | null;
  department?: { name?: string } | null;
  blocked?: string | null;
  levels?: Record<string, string>;
  // The assistants the organisation offers.
  ai?: { id: string; name?: string; model?: string }[];
}
export interface InboxView {
  messages: OrgMessageView[];
  unread: number;
}

export interface StoreBackend {
  appInfo(): Promise<AnswerOr<"app_info", { protocols: ProtocolInfo[] }>>;
  getSettings(): Promise<AnswerOr<"get_settings", SettingsView>>;
  listProfiles(): Promise<AnswerOr<"list_profiles", ProfileView[]>>;
  localHome(): Promise<AnswerOr<"local_home", string>>;
  queueList(): Promise<AnswerOr<"queue_list", TransferJob[]>>;
  queueAdd(items: NewTransferView[]): Promise<unknown>;
  queueResolveConflict(id: string, policy: string, applyToAll: boolean): Promise<unknown>;
  getLogs(): Promise<LogRecord[]>;
  clearLogs(): Promise<unknown>;
  localList(path: string): Promise<AnswerOr<"local_list", FolderListing>>;
  remoteList(sessionId: string, path: string): Promise<AnswerOr<"remote_list", FolderListing>>;
  connect(profileId: string, secret: string | null, remember: boolean): Promise<AnswerOr<"connect", ConnectedView>>;
  disconnect(sessionId: string): Promise<unknown>;
  trustHostKey(host: string, port: number, algorithm: string, fingerprint: string): Promise<unknown>;
  // The organisation's answers are the server's records, read as these views.
  orgStatus(): Promise<OrgStatusView>;
  orgMessages(since?: number | null): Promise<InboxView>;
  orgSendMessage(body: string): Promise<OrgMessageView>;
  orgMarkRead(ids: number[]): Promise<unknown>;
  onEngine(handler: (event: EngineEvent) => void): Promise<Unlisten>;
  onLog(handler: (record: LogRecord) => void): Promise<Unlisten>;
}
