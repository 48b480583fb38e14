import { describe, expect, it } from "vitest";
import type { TransferJob } from "../generated/commands";
import { createAppStore } from "./appStore";
import { job } from "./testJobs";
import { PROTOCOL_TABLE } from "./testProtocols";
import { FakeBackend, deferred, listing, settle, s, backend } from "./testStore";

describe("start-up", () => {
  it("loads everything, makes the first tab at the home folder and lists it", async () => {
    backend.jobs = [job("j1", "queued")];
    await s().init();
    await s().init(); // later calls share the first
    expect(s().ready).toBe(true);
    expect(s().tabs.map((t) => [t.id, t.title, t.local.path])).toEqual([["tab-1", "New tab", "/home/u"]]);
    expect(s().activeTabId).toBe("tab-1");
    expect(Object.keys(s().jobs)).toEqual(["j1"]);
    expect(s().tabs[0].local.listing).toEqual(listing("/home/u"));
    expect(backend.calls.filter((c) => c.startsWith("localList"))).toEqual(["localList /home/u"]);
  });

  it("keeps the back end's protocol table, or none when app_info fails", async () => {
    await s().init();
    expect(s().protocols).toEqual(PROTOCOL_TABLE);
    const other = new FakeBackend();
    other.appInfoFailure = "not reachable";
    const store = createAppStore(other);
    await store.getState().init();
    expect(store.getState().ready).toBe(true);
    expect(store.getState().protocols).toEqual([]);
  });

  it("starts at / when the home folder cannot be found", async () => {
    backend.home = Promise.reject({ code: "PATH_NOT_FOUND", message: "x", retryable: false });
    await s().init();
    expect(s().tabs[0].local.path).toBe("/");
  });

  it("keeps what events said while it was loading", async () => {
    const answer = deferred<TransferJob[]>();
    backend.nextQueueList = answer.promise;
    backend.logs = [{ seq: 1, ts: 1, level: "info", target: "t", message: "one" }];
    const started = s().init();
    while (!backend.engine || !backend.log) await settle();
    backend.engine({ type: "jobs_added", jobs: [job("during", "queued")] });
    backend.log({ seq: 1, ts: 1, level: "info", target: "t", message: "one" });
    backend.log({ seq: 2, ts: 2, level: "info", target: "t", message: "two" });
    answer.resolve([job("listed", "queued")]);
    await started;
    expect(Object.keys(s().jobs).sort()).toEqual(["during", "listed"]);
    expect(s().logs.map((r) => r.message)).toEqual(["one", "two"]);
  });
});
