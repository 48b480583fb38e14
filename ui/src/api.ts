// The page's one way to call the back end: typed from the command table's generated types, so a
// command's name, its argument keys and its answer are checked by the compiler. Screens call `api`
// (never the bridge, never a command name of their own): `api.appInfo()`, or for a command without
// a wrapper yet `api.call("name", { key: value })`.
import { invoke, listen, openChannel, type Unlisten } from "./bridge";

export type { Unlisten };
import type { Commands, Events } from "./generated/commands";
import type { InboxView, NewTransferView, OrgMessageView, OrgStatusView } from "./store/backend";

export type * from "./generated/commands";
export type { EditorTarget } from "./editor/editorModel";
import type { EditorTarget } from "./editor/editorModel";

export type CommandName = keyof Commands;
export type Args<K extends CommandName> = Commands[K]["args"];
export type Answer<K extends CommandName> = Commands[K]["answer"];
export type EventName = keyof Events;

// Arguments may be left out when the command needs none.
type ArgsParam<K extends CommandName> = {} extends Args<K> ? [args?: Args<K>] : [args: Args<K>];

// Calls a command; resolves with its answer, rejects with its error as the back end gave it (a
// CommandError object, or a plain text for arguments it could not read or a refused call).
export function call<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<Answer<K>> {
  return invoke<Answer<K>>(name, (args[0] ?? {}) as Record<string, unknown>);
}

// An answer the command table only knows as JSON (the organisation server's own records), read as
// the shape the page expects of it.
const readAs = <T>(answer: Promise<unknown>) => answer as Promise<T>;

// Subscribes to an event of the back end with its typed payload.
export function on<E extends EventName>(event: E, handler: (payload: Events[E]) => void): Promise<Unlisten> {
  return listen(event, (payload) => handler(payload as Events[E]));
}

export interface FileDialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  filters?: { name: string; extensions: string[] }[];
}

// One wrapper per command (positional parameters in the order of the command's keys) and one
// subscription per event; screens call these.
export const api = {
  call,
  appInfo: () => call("app_info"),
  getLogs: () => call("get_logs"),
  clearLogs: () => call("clear_logs"),
  quitApp: () => call("quit_app"),
  authPromptAnswer: (id: string, answers: string[] | null) => call("auth_prompt_answer", { id, answers }),
  listProfiles: () => call("list_profiles"),
  saveProfile: (req: Args<"save_profile">["req"]) => call("save_profile", { req }),
  deleteProfile: (id: string) => call("delete_profile", { id }),
  exportProfiles: (path: string) => call("export_profiles", { path }),
  importProfiles: (path: string) => call("import_profiles", { path }),
  duplicateProfile: (id: string) => call("duplicate_profile", { id }),
  getSettings: () => call("get_settings"),
  saveSettings: (settings: Args<"save_settings">["settings"]) => call("save_settings", { settings }),
  siteSyncNow: () => call("site_sync_now"),
  siteSyncSetPassphrase: (passphrase: string) => call("site_sync_set_passphrase", { passphrase }),
  siteSyncHasPassphrase: () => call("site_sync_has_passphrase"),
  connect: (profileId: string, secret: string | null, remember: boolean) =>
    call("connect", { profileId, secret, remember }),
  testConnection: (profile: Args<"test_connection">["profile"], secret: string | null) =>
    call("test_connection", { profile, secret }),
  disconnect: (sessionId: string) => call("disconnect", { sessionId }),
  remoteList: (sessionId: string, path: string) => call("remote_list", { sessionId, path }),
  localList: (path: string) => call("local_list", { path }),
  remoteMkdir: (sessionId: string, path: string) => call("remote_mkdir", { sessionId, path }),
  remoteRename: (sessionId: string, from: string, to: string) => call("remote_rename", { sessionId, from, to }),
  remoteDelete: (sessionId: string, targets: string[]) => call("remote_delete", { sessionId, targets }),
  remoteSetAttrs: (
    sessionId: string,
    targets: string[],
    fileMode: number | null,
    dirMode: number | null,
    uid: number | null,
    gid: number | null,
    apply: Args<"remote_set_attrs">["apply"],
  ) => call("remote_set_attrs", { sessionId, targets, fileMode, dirMode, uid, gid, apply }),
  localSetAttrs: (
    targets: string[],
    fileMode: number | null,
    dirMode: number | null,
    uid: number | null,
    gid: number | null,
    apply: Args<"local_set_attrs">["apply"],
  ) => call("local_set_attrs", { targets, fileMode, dirMode, uid, gid, apply }),
  remoteHasVersions: (sessionId: string) => call("remote_has_versions", { sessionId }),
  remoteVersions: (sessionId: string, dir: string) => call("remote_versions", { sessionId, dir }),
  remoteRestore: (sessionId: string, path: string) => call("remote_restore", { sessionId, path }),
  remotePurgeVersion: (sessionId: string, path: string) => call("remote_purge_version", { sessionId, path }),
  safeNetSites: () => call("safe_net_sites"),
  safeNetList: (profileId: string) => call("safe_net_list", { profileId }),
  safeNetRestore: (profileId: string, path: string) => call("safe_net_restore", { profileId, path }),
  safeNetPurge: (profileId: string, path: string) => call("safe_net_purge", { profileId, path }),
  remoteExtract: (sessionId: string, archive: string, dest: string) =>
    call("remote_extract", { sessionId, archive, dest }),
  remoteCompress: (sessionId: string, paths: string[], archive: string, format: Args<"remote_compress">["format"]) =>
    call("remote_compress", { sessionId, paths, archive, format }),
  localMkdir: (path: string) => call("local_mkdir", { path }),
  localRename: (from: string, to: string) => call("local_rename", { from, to }),
  localStat: (paths: string[]) => call("local_stat", { paths }),
  localHome: () => call("local_home"),
  localRoots: () => call("local_roots"),
  takeSharedFiles: () => call("take_shared_files"),
  localDelete: (targets: string[], permanent: boolean) => call("local_delete", { targets, permanent }),
  trustHostKey: (host: string, port: number, algorithm: string, fingerprint: string) =>
    call("trust_host_key", { host, port, algorithm, fingerprint }),
  listKnownHosts: () => call("list_known_hosts"),
  forgetHost: (host: string, port: number) => call("forget_host", { host, port }),
  historyList: (search: string | null, limit: number, offset: number) =>
    call("history_list", { search, limit, offset }),
  historyClear: () => call("history_clear"),
  localReadText: (path: string) => call("local_read_text", { path }),
  remoteReadText: (sessionId: string, path: string) => call("remote_read_text", { sessionId, path }),
  localWriteText: (path: string, content: string, expectedModified: number | null, expectedSize: number | null) =>
    call("local_write_text", { path, content, expectedModified, expectedSize }),
  remoteWriteText: (
    sessionId: string,
    path: string,
    content: string,
    expectedModified: number | null,
    expectedSize: number | null,
  ) => call("remote_write_text", { sessionId, path, content, expectedModified, expectedSize }),
  // The back end fills in what an item leaves out (its queue defaults).
  queueAdd: (items: NewTransferView[]) => call("queue_add", { items: items as Args<"queue_add">["items"] }),
  queueList: () => call("queue_list"),
  queuePause: (id: string) => call("queue_pause", { id }),
  queueResume: (id: string) => call("queue_resume", { id }),
  queueCancel: (id: string) => call("queue_cancel", { id }),
  queuePauseAll: () => call("queue_pause_all"),
  queueResumeAll: () => call("queue_resume_all"),
  queueRemove: (id: string) => call("queue_remove", { id }),
  queueClearFinished: () => call("queue_clear_finished"),
  queueSetPriority: (id: string, priority: number) => call("queue_set_priority", { id, priority }),
  queueResolveConflict: (id: string, policy: Args<"queue_resolve_conflict">["policy"], applyToAll: boolean) =>
    call("queue_resolve_conflict", { id, policy, applyToAll }),
  aiSetKey: (id: string, key: string | null) => call("ai_set_key", { id, key }),
  aiKeysPresent: () => call("ai_keys_present"),
  aiTest: (connection: Args<"ai_test">["connection"], key: string | null) => call("ai_test", { connection, key }),
  aiListModels: (connection: Args<"ai_list_models">["connection"], key: string | null) =>
    call("ai_list_models", { connection, key }),
  aiChat: (connectionId: string, system: string, messages: Args<"ai_chat">["messages"], tools: Args<"ai_chat">["tools"]) =>
    call("ai_chat", { connectionId, system, messages, tools }),

  // Background search.
  searchStart: (place: Args<"search_start">["place"], query: Args<"search_start">["query"]) =>
    call("search_start", { place, query }),
  searchCancel: (id: string) => call("search_cancel", { id }),

  // The organisation.
  orgStatus: () => readAs<OrgStatusView>(call("org_status")),
  orgSetServer: (url: string) => call("org_set_server", { url }),
  orgDeviceStart: () => call("org_device_start"),
  orgDevicePoll: (code: string) => call("org_device_poll", { code }),
  orgTestSignIn: (trellumId: string) => call("org_test_sign_in", { trellumId }),
  orgPasswordSignIn: (email: string, password: string) => call("org_password_sign_in", { email, password }),
  orgRegister: (name: string, email: string, password: string) => call("org_register", { name, email, password }),
  orgSignOut: () => call("org_sign_out"),
  orgRefresh: () => call("org_refresh"),
  orgMessages: (since: number | null = null) => readAs<InboxView>(call("org_messages", { since })),
  orgSendMessage: (body: string) => readAs<OrgMessageView>(call("org_send_message", { body })),
  orgMarkRead: (ids: number[]) => call("org_mark_read", { ids }),
  orgLastChanges: (profileId: string, dir: string) => call("org_last_changes", { profileId, dir }),
  onOrg: (handler: (event: Events["org"]) => void) => on("org", handler),
  remoteAccessStatus: () => call("remote_access_status"),
  onRemoteAccess: (handler: (status: Events["remote-access"]) => void) => on("remote-access", handler),

  // The desktop shell's file dialogs: the chosen path, or null when the user cancelled.
  compareFolders: (
    left: Args<"compare_folders">["left"],
    right: Args<"compare_folders">["right"],
    options: Args<"compare_folders">["options"],
    mode: Args<"compare_folders">["mode"],
    deleteExtra: boolean,
  ) => call("compare_folders", { left, right, options, mode, deleteExtra }),
  syncFolders: (left: Args<"sync_folders">["left"], right: Args<"sync_folders">["right"], items: Args<"sync_folders">["items"]) =>
    call("sync_folders", { left, right, items }),
  schedulesList: () => call("schedules_list"),
  scheduleSave: (job: Args<"schedule_save">["job"]) => call("schedule_save", { job }),
  scheduleDelete: (id: string) => call("schedule_delete", { id }),
  scheduleRunNow: (id: string) => call("schedule_run_now", { id }),
  openFileDialog: (options: FileDialogOptions) => invoke<string | null>("plugin:dialog|open", { options }),
  saveFileDialog: (options: FileDialogOptions) => invoke<string | null>("plugin:dialog|save", { options }),

  // The editor window: queue files for it (the window opens or comes forward) and take them there;
  // `inPage` (the phone layout): no window, this page hears "editor-open" and shows the editor itself.
  openEditor: (targets: EditorTarget[], inPage = false) => call("open_editor", { targets, inPage }),
  editorTakePending: () => call("editor_take_pending") as Promise<unknown[]> as Promise<EditorTarget[]>,
  onEditorSaved: (handler: (saved: Events["editor-saved"]) => void) => on("editor-saved", handler),
  // The calling window's own title, its end, and an event to another window's page (desktop shell).
  setWindowTitle: (title: string) => invoke<null>("plugin:window|set_title", { title }),
  destroyWindow: () => invoke<null>("plugin:window|destroy"),
  // The editor window's events: files queued for it, and the desktop asking to quit or to close it.
  onEditorOpen: (handler: () => void) => on("editor-open", () => handler()),
  onQuitRequested: (handler: () => void) => on("app-quit-requested", () => handler()),
  onWindowCloseRequested: (handler: () => void) => on("window-close-requested", () => handler()),
  emitTo: <E extends EventName>(target: string, event: E, payload: Events[E]) => invoke<null>("plugin:event|emit_to", { target, event, payload }),

  // Browser and previews.
  openUrl: (url: string) => call("open_url", { url }),
  previewInBrowser: (name: string, content: string, baseHref: string | null, localPath: string | null) =>
    call("preview_in_browser", { name, content, baseHref, localPath }),

  // Self-update.
  updateStatus: () => call("update_status"),
  updateCheckNow: () => call("update_check_now"),
  updateRestart: () => call("update_restart"),
  onUpdateStatus: (handler: (status: Events["update-status"]) => void) => on("update-status", handler),

  onEngine: (handler: (event: Events["engine"]) => void) => on("engine", handler),
  onLog: (handler: (record: Events["log"]) => void) => on("log", handler),
  onSearch: (handler: (event: Events["search"]) => void) => on("search", handler),
  onAuthPrompt: (handler: (prompt: Events["auth-prompt"]) => void) => on("auth-prompt", handler),
  onSitesChanged: (handler: () => void) => on("sites-changed", () => handler()),
  // Files dragged onto the main window from outside (position in physical pixels).
  onFileDrag: (handler: (drag: Events["file-drag"]) => void) => on("file-drag", handler),
  onSchedulesChanged: (handler: () => void) => on("schedules-changed", handler),

  // Terminals: the shell's output comes through a byte channel, each message to onData as it
  // comes (the next one once onData's promise has settled).
  terminalOpen: async (profileId: string, cols: number, rows: number, onData: (bytes: Uint8Array) => void | Promise<void>) => {
    const output = openChannel(onData);
    const id = await call("terminal_open", { profileId, cols, rows, output: output.token });
    output.start();
    return id;
  },
  terminalWrite: (id: string, data: string) => call("terminal_write", { id, data }),
  terminalResize: (id: string, cols: number, rows: number) => call("terminal_resize", { id, cols, rows }),
  terminalClose: (id: string) => call("terminal_close", { id }),
  onTerminalClosed: (handler: (closed: Events["terminal-closed"]) => void) => on("terminal-closed", handler),
};
