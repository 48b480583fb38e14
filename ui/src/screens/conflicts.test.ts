import { describe, expect, it } from "vitest";
import type { TransferJob } from "../generated/commands";
import { conflictWords, moreWaiting, nextConflict } from "./conflicts";

const job = (id: string, patch: Partial<TransferJob>): TransferJob =>
  ({ id, parent_id: null, direction: "upload", state: "conflict", local_path: "/home/u/a.txt", remote_path: "/srv/a.txt", created_at: 1, ...patch }) as TransferJob;

describe("conflict dialog", () => {
  it("asks about the oldest conflict not put off", () => {
    const jobs = { a: job("a", { created_at: 5 }), b: job("b", { created_at: 2 }), c: job("c", { created_at: 1, state: "queued" }), d: job("d", { created_at: 3 }) };
    expect(nextConflict(jobs, {})?.id).toBe("b");
    expect(nextConflict(jobs, { b: true })?.id).toBe("d");
    expect(nextConflict(jobs, { a: true, b: true, d: true })).toBeNull();
  });

  it.each<[string, Partial<TransferJob>, object]>([
    ["an upload", {}, { place: "server", name: "a.txt", newLabel: "New (local)", source: "/home/u/a.txt", destination: "/srv/a.txt" }],
    ["a download to a drive folder", { direction: "download", local_path: "C:\\Users\\u\\b.txt", remote_path: "/srv/b.txt" }, { place: "local folder", name: "b.txt", newLabel: "New (remote)", destination: "C:\\Users\\u\\b.txt" }],
    ["a copy between sites", { direction: "copy", local_path: "/dest/c.txt", remote_path: "/src/c.txt" }, { place: "destination site", name: "c.txt", newLabel: "New (source site)", source: "/src/c.txt" }],
  ])("words for %s", (_name, patch, expected) => {
    expect(conflictWords(job("x", patch))).toMatchObject(expected);
  });

  it("counts the other files of a folder transfer in conflict", () => {
    const jobs = { p1: job("p1", { parent_id: "p" }), p2: job("p2", { parent_id: "p" }), p3: job("p3", { parent_id: "p" }), p4: job("p4", { parent_id: "p", state: "completed" }), q: job("q", { parent_id: "q0" }) };
    expect(moreWaiting(jobs, jobs.p1)).toBe(2);
    expect(moreWaiting(jobs, job("solo", {}))).toBe(0);
  });
});
