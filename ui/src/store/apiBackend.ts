// The store's back end in the program: the page's `api`. The organisation's answers are the
// server's own records, read as the store's views.
import { api } from "../api";
import type { InboxView, OrgMessageView, OrgStatusView, StoreBackend } from "./backend";

export const apiBackend: StoreBackend = {
  appInfo: api.appInfo,
  getSettings: api.getSettings,
  listProfiles: api.listProfiles,
  localHome: api.localHome,
  queueList: api.queueList,
  queueAdd: api.queueAdd,
  queueResolveConflict: (id, policy, applyToAll) =>
    api.queueResolveConflict(id, policy as Parameters<typeof api.queueResolveConflict>[1], applyToAll),
  getLogs: api.getLogs,
  clearLogs: api.clearLogs,
  localList: api.localList,
  remoteList: api.remoteList,
  connect: api.connect,
  disconnect: api.disconnect,
  trustHostKey: api.trustHostKey,
  orgStatus: async () => (await api.orgStatus()) as OrgStatusView,
  orgMessages: async (since) => (await api.orgMessages(since ?? null)) as InboxView,
  orgSendMessage: async (body) => (await api.orgSendMessage(body)) as OrgMessageView,
  orgMarkRead: api.orgMarkRead,
  onEngine: api.onEngine,
  onLog: api.onLog,
};
