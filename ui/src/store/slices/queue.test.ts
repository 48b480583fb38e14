import { describe, expect, it, vi } from "vitest";
import type { EngineEvent, JobState, TransferJob } from "../../generated/commands";
import type { EntryView } from "../backend";
import { job } from "../testJobs";
import { deferred, settle, connect, s, store, backend } from "../testStore";

describe("engine events", () => {
  it("follow a job through its whole life", () => {
    const steps: [EngineEvent, Record<string, JobState>, Record<string, number>][] = [
      [{ type: "jobs_added", jobs: [job("p", "queued", { is_dir: true }), job("c", "queued", { parent_id: "p" })] }, { p: "queued", c: "queued" }, {}],
      [{ type: "job_updated", job: job("c", "preparing", { parent_id: "p", version: 2 }) }, { p: "queued", c: "preparing" }, {}],
      [{ type: "job_updated", job: job("c", "active", { parent_id: "p", version: 3 }) }, { p: "queued", c: "active" }, {}],
      [{ type: "progress", id: "c", bytes_done: 40, bytes_total: 100, speed_bps: 10 }, { p: "queued", c: "active" }, { c: 40 }],
      [{ type: "job_updated", job: job("c", "verifying", { parent_id: "p", version: 4 }) }, { p: "queued", c: "verifying" }, { c: 40 }],
      [{ type: "progress", id: "c", bytes_done: 100, bytes_total: 100, speed_bps: 0 }, { p: "queued", c: "verifying" }, { c: 100 }],
      [{ type: "job_updated", job: job("c", "completed", { parent_id: "p", version: 5 }) }, { p: "queued", c: "completed" }, {}],
      // A report that arrives after the end shows no stale bar.
      [{ type: "progress", id: "c", bytes_done: 100, bytes_total: 100, speed_bps: 0 }, { p: "queued", c: "completed" }, {}],
      [{ type: "job_removed", id: "p" }, {}, {}],
    ];
    for (const [event, states, done] of steps) {
      s().handleEngine(event);
      const seen = Object.fromEntries(Object.values(s().jobs).map((j) => [j.id, j.state]));
      const progress = Object.fromEntries(Object.entries(s().progress).map(([id, p]) => [id, p.done]));
      expect([event.type, seen, progress]).toEqual([event.type, states, done]);
    }
  });

  it("let progress change only its own entry, never the job records", () => {
    s().handleEngine({ type: "jobs_added", jobs: [job("a", "active"), job("b", "active")] });
    const jobs = s().jobs;
    const before = s().progress;
    for (let i = 1; i <= 1000; i++) s().handleEngine({ type: "progress", id: "a", bytes_done: i, bytes_total: 1000, speed_bps: i });
    expect(s().jobs).toBe(jobs);
    expect(s().progress).not.toBe(before);
    expect(s().progress).toEqual({ a: { done: 1000, total: 1000, speed: 1000 } });
    s().handleEngine({ type: "job_updated", job: job("a", "paused", { version: 2 }) });
    expect(s().progress).toEqual({});
  });

  it("refresh the views of a finished top-level job once, and none for a child", async () => {
    await s().init();
    connect("tab-1", "site-a", "s1");
    const lists = () => backend.calls.filter((c) => c.startsWith("remoteList")).length;
    s().handleEngine({ type: "job_updated", job: job("child", "completed", { parent_id: "top" }) });
    expect(lists()).toBe(0);
    s().handleEngine({ type: "job_updated", job: job("top", "completed") });
    s().handleEngine({ type: "job_updated", job: job("top", "completed", { version: 2 }) });
    await settle();
    expect(backend.calls.filter((c) => c.startsWith("remoteList"))).toEqual(["remoteList s1 /srv"]);
  });

  it("resync a lagged receiver from the queue, keeping what events said while the list was on its way", async () => {
    s().handleEngine({ type: "jobs_added", jobs: [job("a", "active", { version: 4 }), job("b", "queued"), job("gone", "queued")] });
    s().handleEngine({ type: "progress", id: "a", bytes_done: 5, bytes_total: 100, speed_bps: 1 });
    const answer = deferred<TransferJob[]>();
    backend.nextQueueList = answer.promise;
    s().handleEngine({ type: "queue_changed" }); // the relay's gap event
    s().handleEngine({ type: "job_updated", job: job("a", "completed", { version: 5 }) });
    s().handleEngine({ type: "jobs_added", jobs: [job("new", "queued")] });
    s().handleEngine({ type: "job_removed", id: "b" });
    // The list was read before those events: a's older version, b still there, "gone" no longer.
    answer.resolve([job("a", "active", { version: 4 }), job("b", "queued"), job("later", "queued", { version: 9 })]);
    await settle();
    const seen = Object.fromEntries(Object.values(s().jobs).map((j) => [j.id, `${j.state}@${j.version}`]));
    expect(seen).toEqual({ a: "completed@5", new: "queued@1", later: "queued@9" });
    expect(s().progress).toEqual({});
    expect(backend.calls).toEqual(["queueList"]);
  });
});

describe("bursts of events", () => {
  it("change the store once for a lone event and once a frame for a burst, in their order", async () => {
    vi.useFakeTimers();
    await s().init();
    let changes = 0;
    store.subscribe(() => (changes += 1));
    backend.engine!({ type: "jobs_added", jobs: [job("a", "queued")] });
    expect([changes, s().jobs.a?.state]).toEqual([1, "queued"]);
    backend.engine!({ type: "job_updated", job: job("a", "active", { version: 2 }) });
    for (let i = 1; i <= 500; i++) backend.engine!({ type: "progress", id: "a", bytes_done: i, bytes_total: 500, speed_bps: i });
    backend.engine!({ type: "jobs_added", jobs: [job("b", "queued")] });
    backend.engine!({ type: "job_removed", id: "b" });
    for (let i = 0; i < 100; i++) backend.log!({ seq: 10 + i, ts: i, level: "info", target: "t", message: `m${i}` });
    expect(changes).toBe(2); // the first log line
    vi.advanceTimersByTime(16);
    expect(changes).toBe(4);
    expect([Object.keys(s().jobs), s().jobs.a.state, s().progress.a.done, s().logs.length]).toEqual([["a"], "active", 500, 100]);
    vi.advanceTimersByTime(100);
    expect(changes).toBe(4);
    backend.engine!({ type: "job_updated", job: job("a", "completed", { version: 3 }) });
    expect([changes, s().jobs.a.state, s().progress]).toEqual([5, "completed", {}]);
  });

  it("list a folder once at a time while many downloads into it finish, and once more after them", async () => {
    await s().init();
    connect("tab-1", "site-a", "s1");
    const gate = deferred<void>();
    const localList = backend.localList.bind(backend);
    backend.localList = async (path: string) => {
      await gate.promise;
      return localList(path);
    };
    const lists = () => backend.calls.filter((c) => c.startsWith("localList")).length;
    const before = lists();
    vi.useFakeTimers();
    for (let i = 0; i < 50; i++) s().handleEngine({ type: "job_updated", job: job(`d${i}`, "completed", { direction: "download" }) });
    expect(lists() - before).toBe(0); // the first waits for its answer
    gate.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(lists() - before).toBe(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(lists() - before).toBe(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(lists() - before).toBe(2);
  });
});

describe("queue reloads", () => {
  it("drop a list that comes back after a later one", async () => {
    const older = deferred<TransferJob[]>();
    backend.nextQueueList = older.promise;
    const first = s().reloadQueue();
    backend.nextQueueList = Promise.resolve([job("a", "completed", { version: 3 })]);
    await s().reloadQueue();
    older.resolve([job("a", "active", { version: 2 }), job("stale", "queued")]);
    await first;
    expect(Object.values(s().jobs).map((j) => `${j.id} ${j.state}`)).toEqual(["a completed"]);
  });

  it("show a failed reload and keep the jobs", async () => {
    s().handleEngine({ type: "jobs_added", jobs: [job("a", "queued")] });
    backend.nextQueueList = Promise.reject({ code: "INTERNAL_DB", message: "database error: locked", retryable: true });
    await s().reloadQueue();
    expect(Object.keys(s().jobs)).toEqual(["a"]);
    expect(s().toasts.map((t) => [t.kind, t.text])).toEqual([["error", "database error: locked"]]);
  });
});

describe("transfers from the panes", () => {
  const file = (path: string, kind = "file", size = 10): EntryView => ({ name: path.split(/[\\/]/).pop()!, path, kind, size });

  it.each([
    ["upload", "local", [file("/home/u/a.txt")], [{ direction: "upload", profile_id: "site-a", local_path: "/home/u/a.txt", remote_path: "/srv/a.txt", is_dir: false, size: 10 }]],
    ["download", "remote", [file("/srv/d", "dir", 0)], [{ direction: "download", profile_id: "site-a", local_path: "/home/u/d", remote_path: "/srv/d", is_dir: true, size: null }]],
  ] as const)("%s", async (_name, side, entries, items) => {
    await s().init();
    connect("tab-1", "site-a", "s1");
    await s().enqueue("tab-1", side, [...entries]);
    expect(backend.queued).toEqual([items]);
  });

  it("skips links and special files with a note, and asks for a connection first", async () => {
    vi.useFakeTimers();
    await s().init();
    await s().enqueue("tab-1", "local", [file("/home/u/a")]);
    expect(s().toasts.map((t) => [t.kind, t.text])).toEqual([["error", "Connect to a server first."]]);
    connect("tab-1", "site-a", "s1");
    await s().enqueue("tab-1", "local", [file("/home/u/l", "symlink"), file("/home/u/p", "other")]);
    expect(backend.queued).toEqual([]);
    expect(s().toasts.at(-1)!.text).toBe("2 link(s) or special file(s) were skipped. Links are not followed.");
    vi.advanceTimersByTime(4000);
    expect(s().toasts.map((t) => t.kind)).toEqual(["error"]); // error toasts stay 8 s
    vi.advanceTimersByTime(4000);
    expect(s().toasts).toEqual([]);
  });

  it("refuses to paste a folder into itself on its own site, and copies to another site", async () => {
    await s().init();
    connect("tab-1", "site-a", "s1", "A");
    s().copyToSite("tab-1", [file("/srv/dir", "dir", 0)]);
    await s().pasteToSite("tab-1", "/srv/dir/sub");
    expect(backend.queued).toEqual([]);
    expect(s().toasts.at(-1)!.text).toBe("dir can't be pasted into itself.");
    const other = s().newTab();
    connect(other, "site-b", "s2", "B");
    await s().pasteToSite(other, "/srv/dir/sub");
    expect(backend.queued).toEqual([
      [{ direction: "copy", profile_id: "site-a", dest_profile_id: "site-b", local_path: "/srv/dir/sub/dir", remote_path: "/srv/dir", is_dir: true, size: null }],
    ]);
    expect(s().toasts.at(-1)!.text).toBe("Copying dir from A to B.");
  });
});

describe("queue controls", () => {
  it("send each control to the back end and show a refusal in its words", async () => {
    await s().controlJob("pause", "j1");
    await s().controlJob("resume", "j1");
    await s().controlJob("cancel", "j1");
    await s().controlJob("remove", "j1");
    await s().setJobPriority("j1", 3);
    await s().controlQueue("pause_all");
    await s().controlQueue("resume_all");
    await s().controlQueue("clear_finished");
    expect(backend.calls).toEqual(["pause j1", "resume j1", "cancel j1", "remove j1", "priority j1 3", "pause all", "resume all", "clear finished"]);
    expect(s().toasts).toEqual([]);
    backend.controlFailure = { code: "QUEUE_STATE", message: "the job has ended", retryable: false };
    await s().controlJob("pause", "j1");
    expect(s().toasts.map((t) => t.text)).toEqual(["the job has ended"]);
  });
});
