// What the page store asks of the back end: a Pick of the page's `api`, so tests hand the store a
// fake back end and the main window hands it `api` itself; and the shapes the store reads.
import type { api } from "../api";
import type { Entry, Listing, NewTransfer, Profile } from "../generated/commands";

type Api = typeof api;

// What the store reads of an entry, a listing, a saved site and a new transfer: the generated
// records, with the fields the page may leave out optional (screens and tests make entries and
// sites of a few fields; queue_add fills in what a transfer leaves out).
// A kind or protocol is read as text ("file", "dir", "symlink", "other"; a protocol of the table).
export type EntryView = Pick<Entry, "name" | "path"> & { kind: string; size?: number | null } & Partial<Omit<Entry, "name" | "path" | "kind" | "size">>;
export type FolderListing = Omit<Listing, "entries" | "parent"> & { parent?: string | null; entries: EntryView[] };
export type ProfileView = Pick<Profile, "id" | "name"> & { protocol: string } & Partial<Omit<Profile, "id" | "name" | "protocol">>;
type Defaulted = "dest_profile_id" | "conflict_policy" | "verify" | "priority";
export type NewTransferView = Omit<NewTransfer, Defaulted> & Partial<Pick<NewTransfer, Defaulted>>;

// The organisation's answers are its server's own records (unknown to the command table), read as
// these shapes.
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

// What the store calls: a part of the page's `api` (adding a command to the store is one name here).
export type StoreBackend = Pick<
  Api,
  | "appInfo"
  | "getSettings"
  | "listProfiles"
  | "localHome"
  | "queueList"
  | "queueAdd"
  | "queueResolveConflict"
  | "queuePause"
  | "queueResume"
  | "queueCancel"
  | "queueRemove"
  | "queueSetPriority"
  | "queuePauseAll"
  | "queueResumeAll"
  | "queueClearFinished"
  | "getLogs"
  | "clearLogs"
  | "localList"
  | "remoteList"
  | "remoteMkdir"
  | "localMkdir"
  | "remoteWriteText"
  | "localWriteText"
  | "remoteRename"
  | "localRename"
  | "remoteDelete"
  | "localDelete"
  | "remoteCompress"
  | "remoteExtract"
  | "connect"
  | "disconnect"
  | "trustHostKey"
  | "orgStatus"
  | "orgMessages"
  | "orgSendMessage"
  | "orgMarkRead"
  | "onEngine"
  | "onLog"
  | "localReadText"
  | "remoteReadText"
  | "emitTo"
  | TerminalCall
  | ShellCall
  | EditorCall
  | RemoteAccessCall
>;

// Commands a screen asks for as they are, through the store (store/slices/passOn.ts): terminals;
// the desktop shell's windows, dialogs and browser; the editor's files; remote access's status.
export type TerminalCall = "terminalOpen" | "terminalWrite" | "terminalResize" | "terminalClose" | "onTerminalClosed";
export type ShellCall =
  | "setWindowTitle"
  | "destroyWindow"
  | "quitApp"
  | "openUrl"
  | "openFileDialog"
  | "previewInBrowser"
  | "onQuitRequested"
  | "onWindowCloseRequested";
export type EditorCall = "openEditor" | "editorTakePending" | "onEditorOpen";
export type RemoteAccessCall = "remoteAccessStatus" | "onRemoteAccess";
