// The store's back end in the program: the page's `api`. Commands not in the table yet answer as
// the program stands today: no organisation (signed out, no messages); the store's calls of them
// move to `api` as each command lands.
import { api } from "../api";
import type { StoreBackend } from "./backend";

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
  orgStatus: async () => ({ signed_in: false }),
  orgMessages: async () => ({ messages: [], unread: 0 }),
  orgSendMessage: async () => {
    throw { code: "UNSUPPORTED", message: "Not signed in to an organisation.", retryable: false };
  },
  orgMarkRead: async () => null,
  onEngine: api.onEngine,
  onLog: api.onLog,
};
