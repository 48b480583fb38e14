// The message log: the records the back end kept, then each "log" event, applied in groups and
// kept to the last LOG_LIMIT.
import type { LogRecord } from "../../generated/commands";
import type { AppStore } from "../types";
import { inGroups, tabTools, type Slice } from "./context";

export const LOG_LIMIT = 5000;

export type LogsSlice = Pick<AppStore, "logs" | "clearLogs">;

export const logsSlice: Slice<LogsSlice> = (ctx) => (set, get) => {
  const { backend } = ctx;
  const { errorToast } = tabTools(get, set);
  const logRecords = inGroups<LogRecord>((records) =>
    set((s) => ({ logs: [...s.logs.slice(Math.max(0, s.logs.length + records.length - LOG_LIMIT)), ...records].slice(-LOG_LIMIT) })),
  );
  ctx.logRecords = logRecords;

  return {
    logs: [],

    async clearLogs() {
      try {
        await backend.clearLogs();
        set({ logs: [] });
      } catch (err) {
        errorToast(err);
      }
    },
  };
};
