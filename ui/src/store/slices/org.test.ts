import { describe, expect, it } from "vitest";
import { s } from "../testStore";

describe("organisation inbox", () => {
  it("adds a message once and shows its sender and at most 120 characters", () => {
    const body = "x".repeat(130);
    s().messageArrived({ id: 1, from_name: "Admin", audience: "all", body });
    s().messageArrived({ id: 1, from_name: "Admin", audience: "all", body });
    s().messageArrived({ id: 2, from_name: "Bo", body: "<b>hi</b>" });
    expect(s().inbox.unread).toBe(2);
    expect(s().toasts.map((t) => t.text)).toEqual([`Admin to everyone: ${"x".repeat(120)}…`, "Bo: <b>hi</b>"]);
  });
});
