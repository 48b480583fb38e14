// Which log records the message log shows: a minimum level and a search, at most the newest 2000.
import type { LogRecord } from "../api";

export const SHOWN_LIMIT = 2000;
const RANK: Record<string, number> = { trace: 0, debug: 0, info: 1, warn: 2, error: 3 };

export const MIN_LEVELS = [
  { value: "all", label: "All messages", rank: 0 },
  { value: "info", label: "Info and above", rank: 1 },
  { value: "warn", label: "Warnings and errors", rank: 2 },
  { value: "error", label: "Errors only", rank: 3 },
];

export function shownLines(logs: LogRecord[], search: string, minLevel: string): LogRecord[] {
  const rank = MIN_LEVELS.find((l) => l.value === minLevel)?.rank ?? 0;
  const needle = search.trim().toLowerCase();
  const kept = logs.filter(
    (r) => (RANK[r.level] ?? 0) >= rank && (!needle || r.message.toLowerCase().includes(needle)),
  );
  return kept.slice(-SHOWN_LIMIT);
}

export const copyText = (lines: LogRecord[]) =>
  lines.map((r) => `${new Date(r.ts).toISOString()} ${r.level.toUpperCase()} ${r.message}`).join("\n");
