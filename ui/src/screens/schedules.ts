// The scheduled jobs dialog's rules, kept pure: timetables in words, a side as a line, the new
// job's template from the active tab, the "How often" kinds with their starting values, and the
// interval choices.
import type { Endpoint, ScheduledJob, SyncDirection, Timetable } from "../api";

export const WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"];

export const DIRECTION_LABELS: Record<SyncDirection, string> = {
  left_to_right: "Left → right",
  right_to_left: "Right → left",
  both: "Both ways",
};
export const DIRECTION_CHOICES: [SyncDirection, string][] = [
  ["left_to_right", "Left → right (update the right side)"],
  ["right_to_left", "Right → left (update the left side)"],
  ["both", "Both ways (newest wins, never deletes)"],
];
export const ARROWS: Record<SyncDirection, string> = { left_to_right: "→", right_to_left: "←", both: "⇄" };

export type TimetableKind = Timetable["every"];
export const KIND_CHOICES: [TimetableKind, string][] = [
  ["interval", "Every few minutes / hours"],
  ["daily", "Every day"],
  ["weekly", "Every week"],
];
export const INTERVAL_CHOICES = [5, 10, 15, 30, 60, 120, 180, 360, 720];

const two = (n: number) => String(n).padStart(2, "0");
export const clockText = (hour: number, minute: number) => `${two(hour)}:${two(minute)}`;

export function timetableText(t: Timetable): string {
  switch (t.every) {
    case "interval":
      if (t.minutes % 60 === 0 && t.minutes > 0) {
        const hours = t.minutes / 60;
        return hours === 1 ? "Every hour" : `Every ${hours} hours`;
      }
      return `Every ${t.minutes} minutes`;
    case "daily":
      return `Every day at ${clockText(t.hour, t.minute)}`;
    case "weekly":
      return `Every ${WEEKDAYS[Math.min(t.weekday, 6)]} at ${clockText(t.hour, t.minute)}`;
  }
}

export function intervalLabel(minutes: number): string {
  if (minutes < 60) return `${minutes} minutes`;
  if (minutes === 60) return "1 hour";
  return `${minutes / 60} hours`;
}

// The starting timetable of each kind; a change of kind always starts from it.
export function timetableOfKind(kind: TimetableKind): Timetable {
  switch (kind) {
    case "interval":
      return { every: "interval", minutes: 60 };
    case "daily":
      return { every: "daily", hour: 2, minute: 0 };
    case "weekly":
      return { every: "weekly", weekday: 6, hour: 2, minute: 0 };
  }
}

// "HH:MM" from the time field; a missing part is 0.
export function withClock(t: Timetable, text: string): Timetable {
  if (t.every === "interval") return t;
  const [h, m] = text.split(":");
  const hour = Number.parseInt(h ?? "", 10);
  const minute = Number.parseInt(m ?? "", 10);
  return { ...t, hour: Number.isFinite(hour) ? hour : 0, minute: Number.isFinite(minute) ? minute : 0 };
}

export function sideText(side: Endpoint, siteNames: Map<string, string>, computer: string): string {
  const where = side.profile_id === null ? computer : (siteNames.get(side.profile_id) ?? "deleted site");
  return `${where} ${side.path}`;
}

export interface TabForTemplate {
  status: string;
  profileId: string | null;
  remotePath: string | null;
  localPath: string | null;
}

export function newJobTemplate(tab: TabForTemplate | null): ScheduledJob {
  const connected = tab !== null && tab.status === "connected" && tab.profileId !== null;
  return {
    id: "",
    name: "Nightly backup",
    enabled: true,
    left: connected ? { profile_id: tab.profileId, path: tab.remotePath || "/" } : { profile_id: null, path: "" },
    right: { profile_id: null, path: tab?.localPath ?? "" },
    mode: "left_to_right",
    delete_extra: false,
    options: { compare_by: "size_time", tolerance_secs: 61, include_hidden: true, exclude: [".DS_Store", "Thumbs.db", "*.zavpart"] },
    timetable: { every: "daily", hour: 2, minute: 0 },
    last_run: null,
    last_result: null,
    created_at: 0,
  };
}

export function savedToast(job: ScheduledJob): string {
  return `Saved “${job.name}”: ${timetableText(job.timetable).toLowerCase()}.`;
}
