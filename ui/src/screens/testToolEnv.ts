// A tool environment for the assistant's tests: one connected tab over in-memory folders and files
// (a missing path fails as the back end's "not found"), every command a spy.
import { vi } from "vitest";
import type { EntryView, FolderListing } from "../store/backend";
import type { TextFileView, ToolEnv, ToolTab } from "./assistantTools";

const notFound = (path: string) => ({ code: "PATH_NOT_FOUND", message: `not found: ${path}`, retryable: false });

export function fakeToolEnv(over: Partial<ToolEnv> = {}, tab: Partial<ToolTab> | null = {}) {
  const files = new Map<string, TextFileView>();
  const folders = new Map<string, EntryView[]>();
  const theTab: ToolTab | null =
    tab === null
      ? null
      : {
          id: "t1",
          title: "Web server",
          profileId: "p1",
          sessionId: "s1",
          connected: true,
          localPath: "/home/ann/work",
          remotePath: "/srv/www",
          ...tab,
        };
  const list = (path: string): FolderListing => {
    const entries = folders.get(path);
    if (!entries) throw notFound(path);
    return { path, entries };
  };
  const read = (path: string): TextFileView => {
    const f = files.get(path);
    if (!f) throw notFound(path);
    return f;
  };
  const env: ToolEnv = {
    activeTab: () => theTab,
    tab: (id) => (theTab && theTab.id === id ? theTab : null),
    jobs: () => [],
    logs: () => [],
    dataDir: () => "/home/ann/.local/share/zav-courier",
    localList: vi.fn(async (p: string) => list(p)),
    remoteList: vi.fn(async (_s: string, p: string) => list(p)),
    localReadText: vi.fn(async (p: string) => read(p)),
    remoteReadText: vi.fn(async (_s: string, p: string) => read(p)),
    localWriteText: vi.fn(async (path: string, content: string) => {
      const f = { path, content, size: new TextEncoder().encode(content).length, modified: 2 };
      files.set(path, f);
      return f;
    }),
    remoteWriteText: vi.fn(async (_s: string, path: string, content: string) => {
      const f = { path, content, size: new TextEncoder().encode(content).length, modified: 2 };
      files.set(path, f);
      return f;
    }),
    queueAdd: vi.fn(async () => []),
    refresh: vi.fn(),
    ...over,
  };
  return { env, files, folders };
}

