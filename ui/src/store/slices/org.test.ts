import { describe, expect, it } from "vitest";
import type { InboxView } from "../backend";
import { backend, deferred, s } from "../testStore";

describe("organisation inbox", () => {
  it("adds a message once and shows its sender and at most 120 characters", () => {
    const body = "x".repeat(130);
    s().messageArrived({ id: 1, from_name: "Admin", audience: "all", body });
    s().messageArrived({ id: 1, from_name: "Admin", audience: "all", body });
    s().messageArrived({ id: 2, from_name: "Bo", body: "<b>hi</b>" });
    expect(s().inbox.unread).toBe(2);
    expect(s().toasts.map((t) => t.text)).toEqual([`Admin to everyone: ${"x".repeat(120)}…`, "Bo: <b>hi</b>"]);
  });

  it("keeps a message sent while a reload of the inbox was under way", async () => {
    await s().loadOrg();
    const answer = deferred<InboxView>();
    backend.orgMessages = () => answer.promise;
    const reload = s().loadInbox();
    await s().sendMessage("mine");
    answer.resolve({ messages: [{ id: 7, from_name: "Bo", body: "hello", read: false }], unread: 1 });
    await reload;
    expect(s().inbox.messages.map((m) => m.id)).toEqual([7, 99]);
    expect(s().inbox.unread).toBe(1);
  });

  it("lists a sent message once when a reload brought it first", async () => {
    await s().loadOrg();
    const reply = deferred<{ id: number; from_name: string; body: string }>();
    backend.orgSendMessage = () => reply.promise;
    const sending = s().sendMessage("mine");
    backend.orgMessages = async () => ({ messages: [{ id: 99, from_name: "me", body: "mine", read: true }], unread: 0 });
    await s().loadInbox();
    reply.resolve({ id: 99, from_name: "me", body: "mine" });
    await sending;
    expect(s().inbox.messages.map((m) => m.id)).toEqual([99]);
  });
});
