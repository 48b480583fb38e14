// The organisation: its status (sign-in, access levels of department sites), the inbox of
// messages, and what a block does (department tabs disconnected with the reason).
import type { AppStore } from "../types";
import { disconnected, tabTools, type Slice } from "./context";
import { passOn, type Calls } from "./passOn";

// Signing in and out (by the device road, a password or a new account) and the organisation's events.
export const ORG_CALLS = ["orgDeviceStart", "orgDevicePoll", "orgPasswordSignIn", "orgRegister", "orgSignOut", "onOrg"] as const satisfies Calls;

export type OrgSlice = Pick<
  AppStore,
  | "org"
  | "inbox"
  | "loadOrg"
  | "levelOf"
  | "loadInbox"
  | "messageArrived"
  | "sendMessage"
  | "markInboxRead"
  | "orgBlocked"
  | "remoteAccessStatus"
  | "onRemoteAccess"
  | (typeof ORG_CALLS)[number]
>;

export const orgSlice: Slice<OrgSlice> = (ctx) => (set, get) => {
  const { backend } = ctx;
  const { errorToast } = tabTools(get, set);
  return {
    org: null,
    inbox: { messages: [], unread: 0 },
    // Remote access to this computer: its status, asked for and then followed by events.
    ...passOn(backend, ["remoteAccessStatus", "onRemoteAccess"]),
    ...passOn(backend, ORG_CALLS),

    async loadOrg() {
      try {
        set({ org: await backend.orgStatus() });
      } catch (err) {
        errorToast(err);
      }
    },
    levelOf(siteId) {
      const org = get().org;
      if (!siteId || !org) return null;
      return org.levels?.[siteId] ?? null;
    },
    async loadInbox() {
      if (!get().org?.signed_in) return;
      // A message sent or pushed while the read was under way is not in its answer: kept.
      const before = new Set(get().inbox.messages.map((m) => m.id));
      try {
        const read = await backend.orgMessages(null);
        set((s) => {
          const known = new Set(read.messages.map((m) => m.id));
          const since = s.inbox.messages.filter((m) => !before.has(m.id) && !known.has(m.id));
          const unread = read.unread + since.filter((m) => !m.read && m.from_user_id !== s.org?.user?.id).length;
          return { inbox: { messages: [...read.messages, ...since], unread } };
        });
      } catch {
        // The inbox stays as it was; the next event or reload fills it.
      }
    },
    messageArrived(message) {
      if (get().inbox.messages.some((m) => m.id === message.id)) return;
      set((s) => ({ inbox: { messages: [...s.inbox.messages, message], unread: s.inbox.unread + 1 } }));
      const sender = message.audience === "all" ? `${message.from_name} to everyone` : message.from_name;
      const body = [...message.body].length > 120 ? `${[...message.body].slice(0, 120).join("")}…` : message.body;
      get().toast("info", `${sender}: ${body}`);
    },
    async sendMessage(body) {
      const sent = await backend.orgSendMessage(body);
      // A reload under way may have listed it already.
      if (get().inbox.messages.some((m) => m.id === sent.id)) return;
      set((s) => ({ inbox: { ...s.inbox, messages: [...s.inbox.messages, sent] } }));
    },
    async markInboxRead() {
      const ids = get().inbox.messages.filter((m) => !m.read).map((m) => m.id);
      if (ids.length === 0) return;
      await backend.orgMarkRead(ids).catch(() => {});
      set((s) => ({ inbox: { messages: s.inbox.messages.map((m) => ({ ...m, read: true })), unread: 0 } }));
    },
    async orgBlocked(reason) {
      set((s) => ({
        tabs: s.tabs.map((t) => (t.profileId?.startsWith("org:") ? { ...disconnected(t), error: reason } : t)),
      }));
      await get().loadOrg();
      await get().reloadProfiles();
      await get().reloadQueue();
    },
  };
};
