import { describe, expect, it } from "vitest";
import { s, backend } from "../testStore";

describe("logs", () => {
  it("keeps the last 5000 log records", async () => {
    backend.logs = Array.from({ length: 5000 }, (_, i) => ({ seq: i, ts: i, level: "info", target: "t", message: `m${i}` }));
    await s().init();
    backend.log!({ seq: 5000, ts: 5000, level: "warn", target: "t", message: "m5000" });
    expect(s().logs.length).toBe(5000);
    expect(s().logs[0].seq).toBe(1);
    expect(s().logs.at(-1)!.seq).toBe(5000);
  });

  it("clears the log through the back end, and keeps it when that fails", async () => {
    await s().init();
    backend.log!({ seq: 1, ts: 1, level: "info", target: "t", message: "one" });
    backend.clearFailure = { code: "IO", message: "disk full", retryable: false };
    await s().clearLogs();
    expect(s().logs.map((r) => r.message)).toEqual(["one"]);
    expect(s().toasts.map((t) => t.text)).toEqual(["disk full"]);
    backend.clearFailure = null;
    await s().clearLogs();
    expect(s().logs).toEqual([]);
  });
});
