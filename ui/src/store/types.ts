// The store's state and actions as the screens see them: AppStore is the sum of the slices of
// store/slices (tabs and navigation, queue, logs, dialogs and toasts, organisation, terminals, the
// desktop shell, the editor's files) and the start-up
// part in appStore.ts.
import type { ViewerItem } from "../screens/media";
import type { ArchiveFormat, ConflictPolicy, EngineEvent, LogRecord, ProtocolInfo, SessionFeatures, Settings, TransferJob } from "../generated/commands";
import type { EditorTarget } from "../editor/editorModel";
import type { TextFile } from "../generated/commands";
import type { EditorCall, EntryView, FolderListing, InboxView, OrgMessageView, OrgStatusView, ProfileView, RemoteAccessCall, ShellCall, StoreBackend, TerminalCall } from "./backend";

export type Side = "local" | "remote";
export type JobControl = "pause" | "resume" | "cancel" | "remove";
export type QueueControl = "pause_all" | "resume_all" | "clear_finished";
export type TabStatus = "disconnected" | "connecting" | "connected" | "error";
export type ToastKind = "error" | "info" | "success";

export interface PaneView {
  path: string;
  home: string;
  listing: FolderListing | null;
  loading: boolean;
  error: string | null;
}

export interface SessionTab {
  id: string;
  profileId: string | null;
  sessionId: string | null;
  status: TabStatus;
  stage: string;
  title: string;
  error: string | null;
  local: PaneView;
  remote: PaneView;
  localSource: string | null;
  savedLocal: PaneView | null;
  // What the connected session can do (null while not connected): screens offer by these, not by protocol.
  features: SessionFeatures | null;
}

export interface JobProgress {
  done: number;
  total: number | null;
  speed: number;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

export interface DialogRequest {
  kind: string;
  [key: string]: unknown;
}
export interface OpenDialog {
  request: DialogRequest;
  resolve: (answer: unknown) => void;
}

export interface ToolRequest {
  kind: string;
  [key: string]: unknown;
}

export interface SiteClipboard {
  profileId: string;
  siteName: string;
  entries: EntryView[];
}

export interface Viewer {
  items: ViewerItem[];
  index: number;
}

export interface AppState {
  ready: boolean;
  settings: Settings | null;
  profiles: ProfileView[];
  // The back end's protocol table (app_info): ports and allowed options; empty until it answered.
  protocols: ProtocolInfo[];
  tabs: SessionTab[];
  activeTabId: string;
  jobs: Record<string, TransferJob>;
  progress: Record<string, JobProgress>;
  logs: LogRecord[];
  dialog: OpenDialog | null;
  toasts: Toast[];
  viewer: Viewer | null;
  siteManagerOpen: boolean;
  settingsOpen: boolean;
  aiSettingsOpen: boolean;
  conflictDismissed: Record<string, true>;
  siteClipboard: SiteClipboard | null;
  tool: ToolRequest | null;
  org: OrgStatusView | null;
  inbox: InboxView;
}

export interface SidePlace {
  tabId: string;
  side: Side;
}

// Commands the store hands to its back end as they are (store/slices/passOn.ts).
type PassedOn = Pick<StoreBackend, TerminalCall | ShellCall | EditorCall | RemoteAccessCall>;

export interface AppActions extends PassedOn {
  init(): Promise<void>;
  toast(kind: ToastKind, text: string): number;
  dismissToast(id: number): void;
  showDialog(request: DialogRequest): Promise<unknown>;
  closeDialog(): void;
  reloadProfiles(): Promise<void>;
  reloadSettings(): Promise<void>;
  setSiteManagerOpen(open: boolean): void;
  setSettingsOpen(open: boolean): void;
  setAiSettingsOpen(open: boolean): void;
  openViewer(items: ViewerItem[], index: number): void;
  closeViewer(): void;
  openTool(request: ToolRequest): void;
  closeTool(): void;
  newTab(): string;
  closeTab(id: string): Promise<void>;
  setActiveTab(id: string): void;
  connectTab(tabId: string, siteId: string, secret?: string | null, remember?: boolean): Promise<void>;
  disconnectTab(id: string): Promise<void>;
  reconnectDevices(): Promise<void>;
  setLocalSource(tabId: string, sourceId: string | null): Promise<void>;
  navigate(tabId: string, side: Side, path: string): Promise<void>;
  refresh(tabId: string, side: Side): Promise<void>;
  enqueue(tabId: string, side: Side, entries: EntryView[], folder?: string, sourceIsLocal?: boolean): Promise<void>;
  sendFiles(from: SidePlace, to: SidePlace & { dir: string }, entries: EntryView[], sourceIsLocal?: boolean): Promise<void>;
  copyToSite(tabId: string, entries: EntryView[]): void;
  pasteToSite(tabId: string, folder?: string): Promise<void>;
  handleEngine(event: EngineEvent): void;
  handleEngineEvents(events: EngineEvent[]): void;
  reloadQueue(): Promise<void>;
  resolveConflict(id: string, policy: ConflictPolicy, applyToAll: boolean): Promise<void>;
  // The queue's controls; a refusal of the back end is a toast, and the jobs change by events only.
  controlJob(which: JobControl, id: string): Promise<void>;
  setJobPriority(id: string, priority: number): Promise<void>;
  controlQueue(which: QueueControl): Promise<void>;
  // Changes on a side: its session's site, or this computer when it has none. Each answers or
  // fails as its command does; the caller refreshes the side.
  sideMkdir(place: SidePlace, path: string): Promise<void>;
  sideNewFile(place: SidePlace, path: string): Promise<void>;
  sideRename(place: SidePlace, from: string, to: string): Promise<void>;
  sideDelete(place: SidePlace, paths: string[], permanent: boolean): Promise<void>;
  siteCompress(place: SidePlace, paths: string[], archive: string, format: ArchiveFormat): Promise<string>;
  siteExtract(place: SidePlace, archive: string, dest: string): Promise<void>;
  dismissConflict(id: string): void;
  clearLogs(): Promise<void>;
  loadOrg(): Promise<void>;
  levelOf(siteId: string | null | undefined): string | null;
  loadInbox(): Promise<void>;
  messageArrived(message: OrgMessageView): void;
  sendMessage(body: string): Promise<void>;
  markInboxRead(): Promise<void>;
  orgBlocked(reason: string): Promise<void>;
  // An editor target's file, read and written with its side's command; a write carries what was
  // read (modification time and size) so a change by someone else is refused, or null to overwrite.
  readEditorFile(target: EditorTarget): Promise<TextFile>;
  writeEditorFile(target: EditorTarget, content: string, expected: TextFile | null): Promise<TextFile>;
  // Tells the main window that a target was saved (it lists that side again); never fails.
  announceEditorSaved(target: EditorTarget): Promise<void>;
}

export type AppStore = AppState & AppActions;
