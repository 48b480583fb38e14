// Generated from the command table (desktop/commands/command_table.cpp) by zav-page-types.
// Do not edit: the build writes it, and a test fails when the committed copy is stale.

export interface AiConnection {
  id: string;
  name: string;
  provider: AiProvider;
  baseUrl: string;
  model: string;
}

export type AiProvider = "anthropic" | "openai_compatible";

export interface AppInfo {
  version: string;
  platform: string;
  data_dir: string;
  protocols: ProtocolInfo[];
}

export type ArchiveFormat = "zip" | "tar_gz";

export type AuthMode =
  | { type: "password"; }
  | { type: "key_file"; path: string; }
  | { type: "ask"; }
  | { type: "anonymous"; }
  | { type: "agent"; };

export interface AuthPrompt {
  id: string;
  server: string;
  name: string;
  instructions: string;
  prompts: PromptView[];
}

export type Block =
  | { type: "text"; text: string; }
  | { type: "tool_call"; id: string; name: string; input: unknown; }
  | { type: "tool_result"; id: string; content: string; is_error: boolean; };

export interface ChatMsg {
  role: string;
  blocks: Block[];
  raw: unknown | null;
}

export interface ChatReply {
  blocks: Block[];
  raw: unknown | null;
  stop: ChatStop;
  model: string;
}

export type ChatStop = "end" | "tool" | "max_tokens" | "refusal";

export interface CommandError {
  code: string;
  message: string;
  retryable: boolean;
  fingerprint?: string;
  algorithm?: string;
}

export type CompareBy = "size_time" | "size" | "checksum";

export interface CompareOptions {
  compare_by: CompareBy;
  tolerance_secs: number;
  include_hidden: boolean;
  exclude: string[];
}

export interface ConflictInfo {
  source_size: number;
  source_modified: number | null;
  dest_size: number;
  dest_modified: number | null;
}

export type ConflictPolicy = "ask" | "overwrite" | "skip" | "rename" | "overwrite_if_newer";

export interface Connected {
  session_id: string;
  home: string;
  label: string;
  features: SessionFeatures;
}

export interface DiffItem {
  rel_path: string;
  status: DiffStatus;
  left: Side | null;
  right: Side | null;
  action: SyncAction;
}

export type DiffStatus = "same" | "left_only" | "right_only" | "left_newer" | "right_newer" | "different" | "type_mismatch";

export type Direction = "upload" | "download" | "copy";

export interface EditorSaved {
  tabId: string;
  side: string;
}

export interface Endpoint {
  profile_id: string | null;
  path: string;
}

export type EngineEvent =
  | { type: "job_updated"; job: TransferJob; }
  | { type: "jobs_added"; jobs: TransferJob[]; }
  | { type: "job_removed"; id: string; }
  | { type: "progress"; id: string; bytes_done: number; bytes_total: number | null; speed_bps: number; }
  | { type: "queue_changed"; };

export interface Entry {
  name: string;
  path: string;
  kind: "file" | "dir" | "symlink" | "other";
  size: number;
  modified: number | null;
  permissions: string | null;
  hidden: boolean;
  owner: string | null;
  group: string | null;
  lossy: boolean;
}

export interface FileDrag {
  kind: FileDragKind;
  paths: string[];
  x: number;
  y: number;
}

export type FileDragKind = "enter" | "over" | "drop" | "leave";

export interface HistoryEntry {
  id: number;
  finished_at: number;
  direction: Direction;
  site: string;
  dest_site: string | null;
  source: string;
  destination: string;
  bytes: number;
  seconds: number;
  result: string;
  error: string | null;
  digest: string | null;
}

export type JobState = "queued" | "preparing" | "active" | "paused" | "retry_wait" | "verifying" | "completed" | "failed" | "cancelled" | "conflict";

export interface JumpHost {
  host: string;
  port: number;
  username: string;
  auth: AuthMode;
}

export interface KnownHost {
  host: string;
  port: number;
  algorithm: string;
  fingerprint: string;
  added_at: number;
}

export interface LimitSchedule {
  fromHour: number;
  toHour: number;
}

export interface Listing {
  path: string;
  parent: string | null;
  entries: Entry[];
}

export interface LogRecord {
  seq: number;
  ts: number;
  level: string;
  target: string;
  message: string;
}

export interface NewTransfer {
  profile_id: string;
  dest_profile_id: string | null;
  direction: Direction;
  local_path: string;
  remote_path: string;
  is_dir: boolean;
  size: number | null;
  conflict_policy: ConflictPolicy | null;
  verify: boolean | null;
  priority: number | null;
}

export interface OrgEvent {
  type: OrgEventType;
  reason: string;
  message: unknown;
}

export type OrgEventType = "blocked" | "sites" | "session" | "message";

export interface OrgStatus {
  server_url: string | null;
  config: unknown;
  signed_in: boolean;
  user: unknown;
  department: unknown;
  blocked: string | null;
  levels: Record<string, string>;
  ai: unknown[];
}

export interface Profile {
  id: string;
  name: string;
  folder: string | null;
  protocol: Protocol;
  host: string;
  port: number;
  username: string;
  auth: AuthMode;
  remote_path: string | null;
  local_path: string | null;
  passive_mode: boolean | null;
  favorite: boolean;
  notes: string | null;
  web_url: string | null;
  web_root: string | null;
  proxy: ProxyConfig | null;
  jump: JumpHost | null;
  region: string | null;
  managed: boolean;
  keep_deleted_days: number;
  versions_path: string | null;
}

export interface PromptView {
  prompt: string;
  echo: boolean;
}

export type Protocol = "sftp" | "ftp" | "ftps" | "ftps_implicit" | "s3" | "webdavs" | "webdav" | "device";

export type ProtocolFamily = "sftp" | "ftp" | "webdav" | "s3" | "device";

export interface ProtocolInfo {
  protocol: Protocol;
  family: ProtocolFamily;
  default_port: number;
  tls: Tls;
  proxy: boolean;
  key_login: boolean;
  anonymous: boolean;
}

export interface ProxyConfig {
  kind: ProxyKind;
  host: string;
  port: number;
  username: string | null;
}

export type ProxyKind = "socks5" | "http";

export interface RemoteAccess {
  enabled: boolean;
  folders: SharedFolder[];
}

export type RemoteAccessStatus =
  | { state: "off"; reason: string; }
  | { state: "connecting"; }
  | { state: "on"; folders: number; }
  | { state: "problem"; message: string; };

export interface SafeNetSite {
  id: string;
  name: string;
  keep_days: number;
}

export interface SaveProfile {
  profile: Profile;
  secret: string | null;
  proxy_secret: string | null;
  jump_secret: string | null;
  remember: boolean;
}

export interface ScheduledJob {
  id: string;
  name: string;
  enabled: boolean;
  left: Endpoint;
  right: Endpoint;
  mode: SyncDirection;
  delete_extra: boolean;
  options: CompareOptions;
  timetable: Timetable;
  last_run: number | null;
  last_result: string | null;
  created_at: number;
}

export type SearchEvent =
  | { type: "batch"; id: string; found: Entry[]; folders_scanned: number; current: string; }
  | { type: "done"; id: string; errors: string[]; error: string | null; cancelled: boolean; };

export interface SearchQuery {
  name: string;
  min_size: number | null;
  max_size: number | null;
  modified_after: number | null;
  modified_before: number | null;
  kind: "file" | "dir" | "symlink" | "other" | null;
  include_hidden: boolean;
  skip_dirs: string[];
}

export interface SessionFeatures {
  exec: boolean;
}

export interface Settings {
  maxConcurrent: number;
  maxPerServer: number;
  maxAttempts: number;
  defaultConflictPolicy: ConflictPolicy;
  verifyByDefault: boolean;
  showHidden: boolean;
  connectTimeoutSecs: number;
  theme: Theme;
  aiConnections: AiConnection[];
  aiActive: string | null;
  hoverPreview: boolean;
  autoUpdate: boolean;
  updateUrl: string | null;
  limitsVersion: number;
  uploadLimitKbps: number;
  downloadLimitKbps: number;
  limitSchedule: LimitSchedule | null;
  notify: boolean;
  watches: WatchRule[];
  siteSync: SiteSyncConfig | null;
  orgServerUrl: string | null;
  remoteAccess: RemoteAccess;
}

export interface SharedFolder {
  name: string;
  path: string;
  readOnly: boolean;
}

export interface Side {
  is_dir: boolean;
  size: number;
  modified: number | null;
}

export interface SiteSyncConfig {
  profileId: string;
  path: string;
  includePasswords: boolean;
  lastSync: number | null;
}

export interface SiteSyncReport {
  added_or_updated: number;
  removed: number;
  total: number;
  warnings: string[];
}

export type SyncAction = "skip" | "copy_right" | "copy_left" | "delete_left" | "delete_right";

export type SyncDirection = "left_to_right" | "right_to_left" | "both";

export interface SyncPlanResult {
  queued: number;
  deleted: number;
  errors: string[];
}

export interface TerminalClosed {
  id: string;
  status: number | null;
}

export interface TextFile {
  path: string;
  content: string;
  size: number;
  modified: number | null;
}

export type Theme = "system" | "light" | "dark";

export type Timetable =
  | { every: "interval"; minutes: number; }
  | { every: "daily"; hour: number; minute: number; }
  | { every: "weekly"; weekday: number; hour: number; minute: number; };

export type Tls = "none" | "explicit" | "implicit";

export interface ToolDef {
  name: string;
  description: string;
  parameters: unknown;
}

export interface TransferJob {
  id: string;
  parent_id: string | null;
  profile_id: string;
  dest_profile_id: string | null;
  direction: Direction;
  local_path: string;
  remote_path: string;
  is_dir: boolean;
  state: JobState;
  bytes_total: number | null;
  bytes_done: number;
  priority: number;
  conflict_policy: ConflictPolicy;
  verify: boolean;
  attempts: number;
  max_attempts: number;
  next_attempt_at: number | null;
  error: string | null;
  error_code: string | null;
  conflict: ConflictInfo | null;
  digest: string | null;
  created_at: number;
  updated_at: number;
  started_at: number | null;
  finished_at: number | null;
  version: number;
}

export type UpdateStatus =
  | { state: "off"; }
  | { state: "checking"; }
  | { state: "up_to_date"; checked_at: number; }
  | { state: "downloading"; version: string; downloaded: number; total: number | null; }
  | { state: "installed"; version: string; notes: string | null; }
  | { state: "failed"; message: string; checked_at: number; };

export interface VersionEntry {
  path: string;
  original: string;
  name: string;
  action: string;
  at: number;
  is_dir: boolean;
  size: number;
}

export interface WatchRule {
  id: string;
  localPath: string;
  profileId: string;
  remotePath: string;
  enabled: boolean;
  exclude: string[];
}

export interface Commands {
  app_info: { args: Record<string, never>; answer: AppInfo; runs: "sync" };
  get_logs: { args: Record<string, never>; answer: LogRecord[]; runs: "sync" };
  clear_logs: { args: Record<string, never>; answer: null; runs: "sync" };
  quit_app: { args: Record<string, never>; answer: null; runs: "task" };
  auth_prompt_answer: { args: { id: string; answers?: string[] | null; }; answer: null; runs: "sync" };
  list_profiles: { args: Record<string, never>; answer: (Profile & { has_secret: boolean })[]; runs: "task" };
  save_profile: { args: { req: SaveProfile; }; answer: Profile; runs: "task" };
  delete_profile: { args: { id: string; }; answer: null; runs: "task" };
  export_profiles: { args: { path: string; }; answer: number; runs: "task" };
  import_profiles: { args: { path: string; }; answer: number; runs: "task" };
  duplicate_profile: { args: { id: string; }; answer: Profile; runs: "task" };
  get_settings: { args: Record<string, never>; answer: Settings; runs: "task" };
  save_settings: { args: { settings: Settings; }; answer: null; runs: "task" };
  site_sync_now: { args: Record<string, never>; answer: SiteSyncReport; runs: "task" };
  site_sync_set_passphrase: { args: { passphrase: string; }; answer: null; runs: "task" };
  site_sync_has_passphrase: { args: Record<string, never>; answer: boolean; runs: "task" };
  connect: { args: { profileId: string; secret?: string | null; remember: boolean; }; answer: Connected; runs: "task" };
  test_connection: { args: { profile: Profile; secret?: string | null; }; answer: string; runs: "task" };
  disconnect: { args: { sessionId: string; }; answer: null; runs: "task" };
  remote_list: { args: { sessionId: string; path: string; }; answer: Listing; runs: "task" };
  local_list: { args: { path: string; }; answer: Listing; runs: "task" };
  remote_mkdir: { args: { sessionId: string; path: string; }; answer: null; runs: "task" };
  remote_rename: { args: { sessionId: string; from: string; to: string; }; answer: null; runs: "task" };
  remote_delete: { args: { sessionId: string; targets: string[]; }; answer: null; runs: "task" };
  remote_set_attrs: { args: { sessionId: string; targets: string[]; fileMode?: number | null; dirMode?: number | null; uid?: number | null; gid?: number | null; apply: "selected" | "all" | "files_only" | "folders_only"; }; answer: number; runs: "task" };
  local_set_attrs: { args: { targets: string[]; fileMode?: number | null; dirMode?: number | null; uid?: number | null; gid?: number | null; apply: "selected" | "all" | "files_only" | "folders_only"; }; answer: number; runs: "task" };
  remote_has_versions: { args: { sessionId: string; }; answer: boolean; runs: "task" };
  remote_versions: { args: { sessionId: string; dir: string; }; answer: VersionEntry[]; runs: "task" };
  remote_restore: { args: { sessionId: string; path: string; }; answer: string; runs: "task" };
  remote_purge_version: { args: { sessionId: string; path: string; }; answer: null; runs: "task" };
  safe_net_sites: { args: Record<string, never>; answer: SafeNetSite[]; runs: "task" };
  safe_net_list: { args: { profileId: string; }; answer: VersionEntry[]; runs: "task" };
  safe_net_restore: { args: { profileId: string; path: string; }; answer: string; runs: "task" };
  safe_net_purge: { args: { profileId: string; path: string; }; answer: null; runs: "task" };
  remote_extract: { args: { sessionId: string; archive: string; dest: string; }; answer: null; runs: "task" };
  remote_compress: { args: { sessionId: string; paths: string[]; archive: string; format: ArchiveFormat; }; answer: string; runs: "task" };
  local_mkdir: { args: { path: string; }; answer: null; runs: "task" };
  local_rename: { args: { from: string; to: string; }; answer: null; runs: "task" };
  local_stat: { args: { paths: string[]; }; answer: Entry[]; runs: "task" };
  local_home: { args: Record<string, never>; answer: string; runs: "task" };
  local_roots: { args: Record<string, never>; answer: string[]; runs: "sync" };
  take_shared_files: { args: Record<string, never>; answer: string[]; runs: "sync" };
  local_delete: { args: { targets: string[]; permanent: boolean; }; answer: null; runs: "task" };
  trust_host_key: { args: { host: string; port: number; algorithm: string; fingerprint: string; }; answer: null; runs: "task" };
  list_known_hosts: { args: Record<string, never>; answer: KnownHost[]; runs: "task" };
  forget_host: { args: { host: string; port: number; }; answer: null; runs: "task" };
  history_list: { args: { search?: string | null; limit: number; offset: number; }; answer: HistoryEntry[]; runs: "task" };
  history_clear: { args: Record<string, never>; answer: null; runs: "task" };
  local_read_text: { args: { path: string; }; answer: TextFile; runs: "task" };
  remote_read_text: { args: { sessionId: string; path: string; }; answer: TextFile; runs: "task" };
  local_write_text: { args: { path: string; content: string; expectedModified?: number | null; expectedSize?: number | null; }; answer: TextFile; runs: "task" };
  remote_write_text: { args: { sessionId: string; path: string; content: string; expectedModified?: number | null; expectedSize?: number | null; }; answer: TextFile; runs: "task" };
  queue_add: { args: { items: NewTransfer[]; }; answer: TransferJob[]; runs: "task" };
  queue_list: { args: Record<string, never>; answer: TransferJob[]; runs: "task" };
  queue_pause: { args: { id: string; }; answer: null; runs: "task" };
  queue_resume: { args: { id: string; }; answer: null; runs: "task" };
  queue_cancel: { args: { id: string; }; answer: null; runs: "task" };
  queue_pause_all: { args: Record<string, never>; answer: null; runs: "task" };
  queue_resume_all: { args: Record<string, never>; answer: null; runs: "task" };
  queue_remove: { args: { id: string; }; answer: null; runs: "task" };
  queue_clear_finished: { args: Record<string, never>; answer: number; runs: "task" };
  queue_set_priority: { args: { id: string; priority: number; }; answer: null; runs: "task" };
  queue_resolve_conflict: { args: { id: string; policy: ConflictPolicy; applyToAll: boolean; }; answer: null; runs: "task" };
  compare_folders: { args: { left: Endpoint; right: Endpoint; options: CompareOptions; mode: SyncDirection; deleteExtra: boolean; }; answer: DiffItem[]; runs: "task" };
  sync_folders: { args: { left: Endpoint; right: Endpoint; items: DiffItem[]; }; answer: SyncPlanResult; runs: "task" };
  schedules_list: { args: Record<string, never>; answer: ScheduledJob[]; runs: "task" };
  schedule_save: { args: { job: ScheduledJob; }; answer: ScheduledJob; runs: "task" };
  schedule_delete: { args: { id: string; }; answer: null; runs: "task" };
  schedule_run_now: { args: { id: string; }; answer: null; runs: "task" };
  ai_set_key: { args: { id: string; key?: string | null; }; answer: null; runs: "task" };
  ai_keys_present: { args: Record<string, never>; answer: string[]; runs: "task" };
  ai_test: { args: { connection: AiConnection; key?: string | null; }; answer: string; runs: "task" };
  ai_list_models: { args: { connection: AiConnection; key?: string | null; }; answer: string[]; runs: "task" };
  ai_chat: { args: { connectionId: string; system: string; messages: ChatMsg[]; tools: ToolDef[]; }; answer: ChatReply; runs: "task" };
  update_status: { args: Record<string, never>; answer: UpdateStatus; runs: "sync" };
  update_check_now: { args: Record<string, never>; answer: UpdateStatus; runs: "task" };
  update_restart: { args: Record<string, never>; answer: null; runs: "task" };
  org_status: { args: Record<string, never>; answer: OrgStatus; runs: "sync" };
  org_set_server: { args: { url: string; }; answer: unknown; runs: "task" };
  org_device_start: { args: Record<string, never>; answer: unknown; runs: "task" };
  org_device_poll: { args: { code: string; }; answer: string; runs: "task" };
  org_test_sign_in: { args: { trellumId: string; }; answer: null; runs: "task" };
  org_password_sign_in: { args: { email: string; password: string; }; answer: null; runs: "task" };
  org_register: { args: { name: string; email: string; password: string; }; answer: string; runs: "task" };
  org_sign_out: { args: Record<string, never>; answer: null; runs: "task" };
  org_refresh: { args: Record<string, never>; answer: null; runs: "task" };
  org_messages: { args: { since?: number | null; }; answer: unknown; runs: "task" };
  org_send_message: { args: { body: string; }; answer: unknown; runs: "task" };
  org_mark_read: { args: { ids: number[]; }; answer: null; runs: "task" };
  org_last_changes: { args: { profileId: string; dir: string; }; answer: unknown; runs: "task" };
  media_server: { args: Record<string, never>; answer: string; runs: "task" };
  open_url: { args: { url: string; }; answer: null; runs: "sync" };
  preview_in_browser: { args: { name: string; content: string; baseHref?: string | null; localPath?: string | null; }; answer: string; runs: "sync" };
  open_editor: { args: { targets: unknown[]; inPage?: boolean; }; answer: null; runs: "task" };
  editor_take_pending: { args: Record<string, never>; answer: unknown[]; runs: "task" };
  search_start: { args: { place: Endpoint; query: SearchQuery; }; answer: string; runs: "task" };
  search_cancel: { args: { id: string; }; answer: null; runs: "sync" };
  terminal_open: { args: { profileId: string; cols: number; rows: number; output: string; }; answer: string; runs: "task" };
  terminal_write: { args: { id: string; data: string; }; answer: null; runs: "sync" };
  terminal_resize: { args: { id: string; cols: number; rows: number; }; answer: null; runs: "sync" };
  terminal_close: { args: { id: string; }; answer: null; runs: "sync" };
  remote_access_status: { args: Record<string, never>; answer: RemoteAccessStatus; runs: "sync" };
}

export interface Events {
  "sites-changed": null;
  "editor-open": null;
  "app-quit-requested": null;
  "window-close-requested": null;
  "editor-saved": EditorSaved;
  search: SearchEvent;
  "update-status": UpdateStatus;
  engine: EngineEvent;
  log: LogRecord;
  "auth-prompt": AuthPrompt;
  "terminal-closed": TerminalClosed;
  "file-drag": FileDrag;
  "schedules-changed": null;
  org: OrgEvent;
  "remote-access": RemoteAccessStatus;
}
