import { describe, expect, it } from "vitest";
import type { HistoryEntry, JobState, TransferJob } from "../api";
import { job } from "../store/testJobs";
import {
  fileName,
  figures,
  folderText,
  historyResult,
  historySpeed,
  moveSelection,
  progressText,
  queueLists,
  rowActions,
  rowMenu,
  siteName,
  spaceCommand,
  speedEta,
  statusText,
  tooltip,
} from "./transfers";

describe("the three queue lists", () => {
  it("puts running jobs first, then higher priority, older, and by id; finished lists latest first", () => {
    const lists = queueLists([
      job("q-old", "queued", { created_at: 1 }),
      job("q-high", "queued", { priority: 2, created_at: 9 }),
      job("b", "paused", { created_at: 5 }),
      job("a", "conflict", { created_at: 5 }),
      job("run", "verifying", { created_at: 99, priority: -5 }),
      job("f1", "failed", { finished_at: 3 }),
      job("f2", "failed", { finished_at: null }),
      job("f3", "failed", { finished_at: 7 }),
      job("c", "cancelled", { finished_at: 4 }),
      job("d", "completed", { finished_at: 8 }),
    ]);
    expect(lists.queued.map((j) => j.id)).toEqual(["run", "q-high", "q-old", "a", "b"]);
    expect(lists.failed.map((j) => j.id)).toEqual(["f3", "f1", "f2"]);
    expect(lists.successful.map((j) => j.id)).toEqual(["d", "c"]);
  });
});

describe("the lists worked out in steps", () => {
  // A small random generator of our own, so a failure repeats.
  let seed = 7;
  const random = (n: number) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const states: JobState[] = ["queued", "preparing", "active", "paused", "retry_wait", "verifying", "completed", "failed", "cancelled", "conflict"];
  it("equal the lists worked out afresh after every batch of changes", () => {
    const jobs = new Map<string, TransferJob>();
    for (let i = 0; i < 300; i++)
      jobs.set(`j${i}`, job(`j${i}`, states[random(10)], { priority: random(3), created_at: random(20), finished_at: random(4) || null }));
    let lists = queueLists(jobs.values());
    for (let step = 0; step < 200; step++) {
      for (let c = random(6); c >= 0; c--) {
        const id = `j${random(320)}`;
        if (random(10) === 0) jobs.delete(id);
        else jobs.set(id, job(id, states[random(10)], { priority: random(3), created_at: random(20), finished_at: random(4) || null }));
      }
      lists = queueLists(jobs.values(), lists);
      const fresh = queueLists(jobs.values());
      for (const view of ["queued", "failed", "successful"] as const)
        expect(lists[view].map((j) => j.id)).toEqual(fresh[view].map((j) => j.id));
    }
  });
});

describe("a row's figures", () => {
  const cases: [string, TransferJob, { done: number; total: number | null; speed: number } | undefined, number | null][] = [
    ["completed job of 0 bytes shows 100 %", job("z", "completed", { bytes_total: 0 }), undefined, 100],
    ["running job without a total shows 0 %", job("n", "active", { bytes_total: null }), undefined, 0],
    ["live progress wins over the stored bytes", job("l", "active", { bytes_done: 10 }), { done: 50, total: 200, speed: 1 }, 25],
    ["never above 100 %", job("o", "active", { bytes_done: 150 }), undefined, 100],
    ["a folder has no percent", job("d", "active", { is_dir: true }), undefined, null],
  ];
  it.each(cases)("%s", (_name, j, live, percent) => {
    expect(figures(j, live).percent).toBe(percent);
  });

  it("writes sizes and the rounded percent", () => {
    expect(progressText({ done: 512, total: 2048, percent: 25.4 })).toEqual({
      text: "512 B / 2 KB · 25%",
      spoken: "25%, 512 B of 2 KB",
    });
  });

  it("shows Folder until the engine expanded the folder", () => {
    expect(folderText(job("d", "queued", { is_dir: true }))).toBe("Folder");
    expect(folderText(job("d", "active", { is_dir: true, error_code: "EXPANDED", error: "3 file(s) queued" }))).toBe("3 file(s) queued");
  });
});

describe("names of a row", () => {
  it("takes the file name from the source side", () => {
    expect(fileName(job("u", "queued", { local_path: "C:\\Users\\u\\report.pdf" }))).toBe("report.pdf");
    expect(fileName(job("d", "queued", { direction: "download", remote_path: "/srv/x/y.bin" }))).toBe("y.bin");
  });
  it("names a site that is gone", () => {
    const sites = [{ id: "p1", name: "Office" }];
    expect(siteName(sites, "p1")).toBe("Office");
    expect(siteName(sites, "p9")).toBe("deleted site");
  });
  it("builds the tooltip of source, destination, error and digest", () => {
    expect(tooltip("/a", "/b", null, null)).toBe("/a\n→ /b");
    expect(tooltip("/a", "/b", "boom", "ab12")).toBe("/a\n→ /b\n\nboom\n\nSHA-256 ab12");
  });
});

describe("a row's status and speed", () => {
  const cases: [string, TransferJob, string][] = [
    ["retry countdown", job("r", "retry_wait", { attempts: 1, max_attempts: 5, next_attempt_at: 1012, error: "reset" }), "Retry 2/5 in 12s · reset"],
    ["retry countdown not below 0", job("r", "retry_wait", { next_attempt_at: 900 }), "Retry 1/3 in 0s"],
    ["completed hides its error", job("c", "completed", { error: "note" }), "Completed"],
    ["skipped", job("s", "completed", { error_code: "SKIPPED" }), "Completed (skipped)"],
    ["failed with its error", job("f", "failed", { error: "No such file" }), "Failed · No such file"],
    ["retry wait without a time", job("w", "retry_wait"), "Waiting to retry"],
  ];
  it.each(cases)("%s", (_name, j, text) => {
    expect(statusText(j, 1000)).toBe(text);
  });

  it("shows speed and time left only while active with live progress", () => {
    const live = { done: 0, total: 2048, speed: 1024 };
    expect(speedEta(job("a", "active"), live)).toBe("1 KB/s · 2s left");
    expect(speedEta(job("a", "active"), undefined)).toBe("");
    expect(speedEta(job("a", "paused"), live)).toBe("");
  });
});

describe("controls by state", () => {
  // state, row buttons, enabled menu items, Space
  const cases: [JobState, string[], string[], string][] = [
    ["queued", ["pause", "cancel"], ["Pause", "Cancel", "Move up (higher priority)", "Move down", "Remove from list"], "pause"],
    ["active", ["pause", "cancel"], ["Pause", "Cancel", "Remove from list"], "pause"],
    ["retry_wait", ["pause", "cancel"], ["Pause", "Resume", "Cancel", "Remove from list"], "pause"],
    ["paused", ["resume", "cancel"], ["Resume", "Cancel", "Remove from list"], "resume"],
    ["conflict", ["cancel"], ["Cancel", "Remove from list"], "pause"],
    ["failed", ["retry", "remove"], ["Retry", "Remove from list"], "resume"],
    ["cancelled", ["retry", "remove"], ["Retry", "Remove from list"], "resume"],
    ["completed", ["remove"], ["Remove from list"], "pause"],
  ];
  it.each(cases)("%s", (state, buttons, enabled, space) => {
    expect(rowActions(state)).toEqual(buttons);
    expect(rowMenu(state).filter((m) => m.enabled).map((m) => m.label)).toEqual(enabled);
    expect(spaceCommand(state)).toBe(space);
  });
});

describe("moving the selection", () => {
  const ids = ["a", "b", "c"];
  const cases: [string | null, "ArrowUp" | "ArrowDown", string | null][] = [
    [null, "ArrowDown", "a"],
    [null, "ArrowUp", "a"],
    ["a", "ArrowUp", "a"],
    ["b", "ArrowDown", "c"],
    ["c", "ArrowDown", "c"],
    ["gone", "ArrowDown", "a"],
  ];
  it.each(cases)("from %s with %s", (from, key, to) => {
    expect(moveSelection(ids, from, key)).toBe(to);
  });
  it("selects nothing in an empty list", () => {
    expect(moveSelection([], null, "ArrowDown")).toBeNull();
  });
});

describe("history rows", () => {
  const entry = (patch: Partial<HistoryEntry>): HistoryEntry => ({
    id: 1,
    finished_at: 1,
    direction: "upload",
    site: "s",
    dest_site: null,
    source: "/a",
    destination: "/b",
    bytes: 2048,
    seconds: 1,
    result: "completed",
    error: null,
    digest: null,
    ...patch,
  });
  it("shows a speed only for a completed row that took more than 0.2 s", () => {
    expect(historySpeed(entry({}))).toBe("2 KB/s");
    expect(historySpeed(entry({ seconds: 0.1 }))).toBe("");
    expect(historySpeed(entry({ result: "failed" }))).toBe("");
  });
  it("labels the result with its error", () => {
    expect(historyResult(entry({}))).toBe("Done");
    expect(historyResult(entry({ result: "skipped" }))).toBe("Skipped");
    expect(historyResult(entry({ result: "failed", error: "denied" }))).toBe("Failed: denied");
  });
});
