import { describe, expect, it, vi } from "vitest";
import type { LogRecord, TransferJob } from "../generated/commands";
import type { EntryView } from "../store/backend";
import { fakeToolEnv } from "./testToolEnv";
import {
  DECLINED_READ,
  fileContent,
  listingContent,
  logLineCount,
  NO_SERVER,
  readNeedsApproval,
  runTool,
  TOOL_DEFS,
  type Proposal,
} from "./assistantTools";

const entry = (path: string, kind = "file", size = 10): EntryView =>
  ({ name: path.slice(path.lastIndexOf("/") + 1), path, kind, size, modified: 1714568820, permissions: "rw-r--r--" }) as EntryView;

describe("tool definitions", () => {
  it("offers the six tools in their order", () => {
    expect(TOOL_DEFS.map((t) => t.name)).toEqual([
      "list_folder",
      "read_text_file",
      "get_transfer_queue",
      "get_recent_log",
      "queue_transfers",
      "write_text_file",
    ]);
    expect(TOOL_DEFS[3].parameters).toEqual({
      type: "object",
      properties: {
        lines: { type: "integer", minimum: 1, maximum: 300, description: "How many lines, newest last (default 100)" },
      },
    });
  });
});

describe("reads", () => {
  it("lists and reads inside the tab's folders at once", async () => {
    const { env, folders, files } = fakeToolEnv();
    folders.set("/srv/www", [entry("/srv/www/index.html"), entry("/srv/www/img", "dir")]);
    files.set("/home/ann/work/notes.txt", { path: "/home/ann/work/notes.txt", content: "hello", size: 5, modified: 1 });
    const listed = await runTool(env, "list_folder", { side: "remote", path: "/srv/www" });
    expect(listed).toEqual({
      content:
        "/srv/www\ntype\tname\tsize\tmodified\tpermissions\nfile\tindex.html\t10 B\t2024-05-01 13:07\trw-r--r--\ndir\timg\t\t2024-05-01 13:07\trw-r--r--",
      isError: false,
      activity: "Listed /srv/www (2 items)",
    });
    const read = await runTool(env, "read_text_file", { side: "local", path: "/home/ann/work/notes.txt" });
    expect(read).toEqual({ content: "hello", isError: false, activity: "Read /home/ann/work/notes.txt (5 B)" });
  });

  it("asks before reading anything else", () => {
    const { env } = fakeToolEnv();
    const tab = env.activeTab();
    const cases: [string, "local" | "remote", string | null][] = [
      ["/home/ann/work", "local", null],
      ["/home/ann/work/a/b.txt", "local", null],
      ["/srv/www/site/", "remote", null],
      ["/home/ann/.ssh/id_ed25519", "local", "it may hold keys or credentials"],
      ["/home/ann/work/.ssh/config", "local", "it may hold keys or credentials"],
      ["/srv/www/.ssh/authorized_keys", "remote", "it may hold keys or credentials"],
      ["/home/ann/work/server.key", "local", "it may hold keys or credentials"],
      ["/srv/www/cert.PEM", "remote", "it may hold keys or credentials"],
      ["/home/ann/work/id_rsa", "local", "it may hold keys or credentials"],
      ["/home/ann/workshop/x", "local", "it is outside the folders open in this tab"],
      ["/home/ann", "local", "it is outside the folders open in this tab"],
      ["/etc/passwd", "remote", "it is outside the folders open in this tab"],
      ["/home/ann/work/../.bashrc", "local", "it is not a plain absolute path"],
      ["work/notes.txt", "local", "it is not a plain absolute path"],
    ];
    for (const [path, side, why] of cases) expect(readNeedsApproval(env, tab, side, path), path).toBe(why);
    const inData = fakeToolEnv({}, { localPath: "/home/ann" }).env;
    expect(readNeedsApproval(inData, inData.activeTab(), "local", "/home/ann/.local/share/zav-courier/zav.db")).toBe(
      "it is in the program's own data folder",
    );
  });

  it("turns a key read into a request that names the path and reads only once allowed", async () => {
    const { env, files } = fakeToolEnv();
    files.set("/home/ann/.ssh/id_ed25519", { path: "/home/ann/.ssh/id_ed25519", content: "KEY", size: 3, modified: 1 });
    const outcome = await runTool(env, "read_text_file", { side: "local", path: "/home/ann/.ssh/id_ed25519" });
    expect("proposal" in outcome).toBe(true);
    const p = (outcome as { proposal: Proposal }).proposal;
    expect(p.title).toBe("Read the file /home/ann/.ssh/id_ed25519 on this computer");
    expect(p.details[0]).toBe("/home/ann/.ssh/id_ed25519");
    expect(p.declined).toBe(DECLINED_READ);
    expect(env.localReadText).not.toHaveBeenCalled();
    expect(await p.run()).toEqual({ content: "KEY", note: "Read /home/ann/.ssh/id_ed25519 (3 B)" });
  });

  it("shows 300 entries of a large folder and cuts long files", async () => {
    const entries = Array.from({ length: 1000 }, (_, i) => entry(`/d/f${i}`));
    const text = listingContent({ path: "/d", entries });
    const lines = text.split("\n");
    expect(lines).toHaveLength(1 + 1 + 300 + 1);
    expect(lines[lines.length - 1]).toBe("(700 more not shown)");
    const { env, folders } = fakeToolEnv({}, { remotePath: "/d" });
    folders.set("/d", entries);
    const r = await runTool(env, "list_folder", { side: "remote", path: "/d" });
    expect(r).toMatchObject({ activity: "Listed /d (1000 items)" });

    const long = "é".repeat(150_000);
    expect(fileContent(long)).toBe(`${"é".repeat(100_000)}\n[truncated: file has 150000 characters]`);
    expect(fileContent("short")).toBe("short");
  });

  it("checks its arguments and the connection", async () => {
    const { env } = fakeToolEnv({}, { connected: false, sessionId: null });
    expect(await runTool(env, "list_folder", { side: "server", path: "/" })).toEqual({
      content: '"side" must be "local" or "remote"',
      isError: true,
      activity: 'list_folder failed: "side" must be "local" or "remote"',
    });
    expect(await runTool(env, "read_text_file", { side: "local" })).toMatchObject({ content: 'missing "path"', isError: true });
    expect(await runTool(env, "list_folder", { side: "remote", path: "/" })).toMatchObject({ content: NO_SERVER, isError: true });
    expect(await runTool(env, "delete_everything", {})).toEqual({
      content: "Unknown tool delete_everything",
      isError: true,
      activity: "Unknown tool delete_everything",
    });
  });
});

describe("queue and log reports", () => {
  const job = (over: Partial<TransferJob>): TransferJob =>
    ({ id: "j", parent_id: null, direction: "upload", state: "queued", local_path: "/l/a", remote_path: "/r/a", bytes_done: 0, bytes_total: 2048, error: null, ...over }) as TransferJob;

  it("writes one line per job and leaves out finished parts of folders", async () => {
    const jobs = [
      job({ id: "1" }),
      job({ id: "2", direction: "download", state: "failed", bytes_done: 1024, bytes_total: null, error: "denied" }),
      job({ id: "3", parent_id: "1", state: "completed" }),
    ];
    const { env } = fakeToolEnv({ jobs: () => jobs });
    expect(await runTool(env, "get_transfer_queue", {})).toEqual({
      content: "upload | queued | /l/a -> /r/a | 0 B of 2 KB | \ndownload | failed | /r/a -> /l/a | 1 KB | error: denied",
      isError: false,
      activity: "Checked the transfer queue (2 jobs)",
    });
    expect(await runTool(fakeToolEnv().env, "get_transfer_queue", {})).toMatchObject({ content: "The queue is empty." });
  });

  it("takes 1 to 300 log lines, 100 by default", async () => {
    const cases: [unknown, number][] = [[undefined, 100], [0, 100], ["abc", 100], [-5, 1], [0.5, 1], [1000, 300], [7, 7]];
    for (const [lines, n] of cases) expect(logLineCount(lines), String(lines)).toBe(n);
    const logs: LogRecord[] = [
      { seq: 1, ts: Date.UTC(2024, 0, 2, 3, 4, 5, 6), level: "info", target: "x", message: "one" },
      { seq: 2, ts: Date.UTC(2024, 0, 2, 3, 4, 6, 0), level: "error", target: "x", message: "two" },
    ];
    const { env } = fakeToolEnv({ logs: () => logs });
    expect(await runTool(env, "get_recent_log", { lines: 1 })).toEqual({
      content: "2024-01-02T03:04:06.000Z error two",
      isError: false,
      activity: "Read the last 1 log lines",
    });
    expect(await runTool(fakeToolEnv().env, "get_recent_log", {})).toMatchObject({ content: "The log is empty." });
  });
});

describe("proposals", () => {
  it("proposes transfers of what exists, with every path shown, listing each folder once", async () => {
    const { env, folders } = fakeToolEnv();
    folders.set("/srv/www", [entry("/srv/www/a.log"), entry("/srv/www/link", "symlink"), entry("/srv/www/logs", "dir")]);
    folders.set("/var", [entry("/var/b.log")]);
    const outcome = await runTool(env, "queue_transfers", {
      direction: "download",
      paths: ["/srv/www/a.log", "/srv/www/missing", "/srv/www/link", "/srv/www/logs/", "/var/b.log", 7, ""],
      target_dir: "/home/ann/Desktop",
    });
    const p = (outcome as { proposal: Proposal }).proposal;
    expect(p.title).toBe("Download 3 items to /home/ann/Desktop");
    expect(p.details).toEqual([
      "📄 /srv/www/a.log → /home/ann/Desktop/a.log",
      "📁 /srv/www/logs → /home/ann/Desktop/logs",
      "📄 /var/b.log → /home/ann/Desktop/b.log",
      "Skipped (not found or a link): /srv/www/missing",
      "Skipped (not found or a link): /srv/www/link",
    ]);
    expect(env.remoteList).toHaveBeenCalledTimes(2);
    expect(env.queueAdd).not.toHaveBeenCalled();
    expect((await p.run()).content).toBe(
      "Queued 3 transfer(s). They run in the background; use get_transfer_queue to check progress.",
    );
    expect(env.queueAdd).toHaveBeenCalledWith([
      { profile_id: "p1", direction: "download", local_path: "/home/ann/Desktop/a.log", remote_path: "/srv/www/a.log", is_dir: false, size: 10 },
      { profile_id: "p1", direction: "download", local_path: "/home/ann/Desktop/logs", remote_path: "/srv/www/logs", is_dir: true, size: null },
      { profile_id: "p1", direction: "download", local_path: "/home/ann/Desktop/b.log", remote_path: "/var/b.log", is_dir: false, size: 10 },
    ]);
    const none = await runTool(env, "queue_transfers", { direction: "upload", paths: ["/x/y", "/x/z"], target_dir: "/srv" });
    expect(none).toMatchObject({ content: "None of these paths exist (or they are links): /x/y, /x/z", isError: true });
  });

  it("creates a file only when it was not found, and writes with the version it read", async () => {
    const { env, files } = fakeToolEnv();
    const created = await runTool(env, "write_text_file", { side: "remote", path: "/srv/www/new.txt", content: "a\nb", summary: "New" });
    const c = (created as { proposal: Proposal }).proposal;
    expect(c.title).toBe("Create new.txt on Web server");
    expect(c.details).toEqual(["/srv/www/new.txt", "New"]);
    expect(c.diff).toEqual({ before: null, after: "a\nb" });
    expect(env.remoteWriteText).not.toHaveBeenCalled();
    expect(await c.run()).toEqual({ content: "Saved /srv/www/new.txt (3 bytes).", note: "Saved /srv/www/new.txt (3 bytes)." });
    expect(env.remoteWriteText).toHaveBeenCalledWith("s1", "/srv/www/new.txt", "a\nb", null, null);
    expect(env.refresh).toHaveBeenCalledWith("t1", "remote");

    files.set("/home/ann/work/x.conf", { path: "/home/ann/work/x.conf", content: "old", size: 3, modified: 77 });
    const edit = (await runTool(env, "write_text_file", { side: "local", path: "/home/ann/work/x.conf", content: "new" })) as {
      proposal: Proposal;
    };
    expect(edit.proposal.title).toBe("Edit x.conf on this computer");
    expect(edit.proposal.details).toEqual(["/home/ann/work/x.conf"]);
    await edit.proposal.run();
    expect(env.localWriteText).toHaveBeenCalledWith("/home/ann/work/x.conf", "new", 77, 3);
  });

  it("refuses to replace a file it could not read", async () => {
    const tooBig = { code: "INVALID_INPUT", message: "/srv/www/big.log is too large to edit here (5 MB limit). Download it instead.", retryable: false };
    const { env } = fakeToolEnv({ remoteReadText: vi.fn(async () => Promise.reject(tooBig)) });
    const r = await runTool(env, "write_text_file", { side: "remote", path: "/srv/www/big.log", content: "", summary: "" });
    expect(r).toEqual({
      content: `/srv/www/big.log could not be read, so it is not replaced: ${tooBig.message}`,
      isError: true,
      activity: `write_text_file failed: /srv/www/big.log could not be read, so it is not replaced: ${tooBig.message}`,
    });
    const dropped = fakeToolEnv({ remoteReadText: vi.fn(async () => Promise.reject({ code: "CONNECTION", message: "connection lost", retryable: true })) }).env;
    expect(await runTool(dropped, "write_text_file", { side: "remote", path: "/a", content: "x" })).toMatchObject({ isError: true });
    expect(dropped.remoteWriteText).not.toHaveBeenCalled();
  });

  it("writes to the tab the proposal named, only while it is still connected", async () => {
    let connected = true;
    const { env } = fakeToolEnv();
    const base = env.activeTab()!;
    env.tab = () => ({ ...base, connected });
    const p = ((await runTool(env, "write_text_file", { side: "remote", path: "/srv/www/a", content: "x" })) as { proposal: Proposal }).proposal;
    connected = false;
    await expect(p.run()).rejects.toThrow(NO_SERVER);
    expect(env.remoteWriteText).not.toHaveBeenCalled();
  });
});
