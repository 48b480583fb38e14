// The rules of the compare and sync dialog, apart from its drawing: labels, the actions an item
// allows, re-proposing actions when the direction or mirror changes (the back end's table, kept
// in step with core/sync/actions.cpp), "Set all differences to:", the footer's summary and the
// texts of the confirmation and the result.
import type { CompareOptions, DiffItem, DiffStatus, Endpoint, SyncAction, SyncDirection, SyncPlanResult } from "../api";

export const STATUS_LABELS: Record<DiffStatus, string> = {
  same: "Same",
  left_only: "Only on left",
  right_only: "Only on right",
  left_newer: "Left is newer",
  right_newer: "Right is newer",
  different: "Different",
  type_mismatch: "File vs folder",
};

export const ACTION_LABELS: [SyncAction, string][] = [
  ["skip", "Skip"],
  ["copy_right", "Copy →"],
  ["copy_left", "← Copy"],
  ["delete_right", "Delete right"],
  ["delete_left", "Delete left"],
];

export const DIRECTIONS: [SyncDirection, string][] = [
  ["left_to_right", "Left → right (update the right side)"],
  ["right_to_left", "Right → left (update the left side)"],
  ["both", "Both ways (newest wins, never deletes)"],
];

export const COMPARE_BY: [CompareOptions["compare_by"], string][] = [
  ["size_time", "Size and date (fast)"],
  ["size", "Size only (server clocks differ)"],
  ["checksum", "Contents, SHA-256 (slow, exact)"],
];

export const DEFAULT_LEAVE_OUT = ".DS_Store, Thumbs.db, *.zavpart";

// The item's allowed actions in the order of the labels.
export function allowedActions(item: DiffItem): SyncAction[] {
  return ACTION_LABELS.map(([a]) => a).filter(
    (a) =>
      a === "skip" ||
      ((a === "copy_right" || a === "delete_left") && item.left !== null) ||
      ((a === "copy_left" || a === "delete_right") && item.right !== null),
  );
}

const isDelete = (a: SyncAction) => a === "delete_left" || a === "delete_right";

// What a synchronisation proposes for a status, as the back end's compare_folders does.
export function chooseAction(status: DiffStatus, mode: SyncDirection, mirror: boolean): SyncAction {
  if (status === "same") return "skip";
  if (mode === "both") {
    if (status === "left_only" || status === "left_newer") return "copy_right";
    if (status === "right_only" || status === "right_newer") return "copy_left";
    return "skip";
  }
  const toRight = mode === "left_to_right";
  const sourceOnly = toRight ? "left_only" : "right_only";
  const targetOnly = toRight ? "right_only" : "left_only";
  const sourceNewer = toRight ? "left_newer" : "right_newer";
  const copy: SyncAction = toRight ? "copy_right" : "copy_left";
  if (status === sourceOnly || status === sourceNewer || status === "different") return copy;
  if (!mirror) return "skip";
  return status === targetOnly ? (toRight ? "delete_right" : "delete_left") : copy;
}

export function reproposed(items: DiffItem[], mode: SyncDirection, mirror: boolean): DiffItem[] {
  return items.map((i) => ({ ...i, action: chooseAction(i.status, mode, mode !== "both" && mirror) }));
}

export function withAction(items: DiffItem[], relPath: string, action: SyncAction): DiffItem[] {
  return items.map((i) => (i.rel_path === relPath ? { ...i, action } : i));
}

// Every difference to the action where it is allowed, else to "skip"; "same" items keep theirs.
export function setAllDifferences(items: DiffItem[], action: SyncAction): DiffItem[] {
  return items.map((i) =>
    i.status === "same" ? i : { ...i, action: allowedActions(i).includes(action) ? action : "skip" },
  );
}

export function leaveOutList(text: string): string[] {
  return text
    .split(",")
    .map((p) => p.trim())
    .filter((p) => p !== "");
}

export function compareOptions(compareBy: CompareOptions["compare_by"], includeHidden: boolean, leaveOut: string): CompareOptions {
  return { compare_by: compareBy, tolerance_secs: 61, include_hidden: includeHidden, exclude: leaveOutList(leaveOut) };
}

export function summaryText(items: DiffItem[], leftName: string, rightName: string): string {
  const count = (a: SyncAction) => items.filter((i) => i.action === a).length;
  const differences = items.filter((i) => i.status !== "same").length;
  const deleting = items.filter((i) => isDelete(i.action)).length;
  let text = `${differences} difference(s) · ${count("copy_right")} → ${rightName}, ${count("copy_left")} → ${leftName}`;
  if (deleting > 0) text += `, ${deleting} to delete`;
  return text;
}

export function deletesOf(items: DiffItem[]): DiffItem[] {
  return items.filter((i) => isDelete(i.action));
}

// The confirmation's message for the items that delete.
export function deleteMessage(deleting: DiffItem[], left: Endpoint, right: Endpoint): string {
  const onThisComputer = deleting.some((i) =>
    i.action === "delete_left" ? left.profile_id === null : right.profile_id === null,
  );
  return `${deleting.length} item(s) will be deleted${
    onThisComputer ? " (files on this computer go to the Trash)" : " from the server permanently"
  }.`;
}

export function resultText(r: SyncPlanResult): string {
  let text = `Sync started: ${r.queued} transfer(s) queued, ${r.deleted} deleted`;
  if (r.errors.length > 0) text += `, ${r.errors.length} failed: ${r.errors[0]}`;
  return `${text}.`;
}

export function isDeleting(action: SyncAction): boolean {
  return isDelete(action);
}
