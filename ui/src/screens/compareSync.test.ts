import { describe, expect, it } from "vitest";
import type { DiffItem, DiffStatus, SyncAction, SyncDirection } from "../api";
import {
  allowedActions,
  chooseAction,
  compareOptions,
  deleteMessage,
  deletesOf,
  leaveOutList,
  reproposed,
  resultText,
  setAllDifferences,
  summaryText,
  withAction,
} from "./compareSync";

const file = { is_dir: false, size: 3, modified: 10 };
const item = (rel_path: string, status: DiffStatus, action: SyncAction = "skip"): DiffItem => ({
  rel_path,
  status,
  left: status === "right_only" ? null : file,
  right: status === "left_only" ? null : file,
  action,
});

describe("allowed actions", () => {
  it("follows the sides the item has, in label order", () => {
    expect(allowedActions(item("a", "left_only"))).toEqual(["skip", "copy_right", "delete_left"]);
    expect(allowedActions(item("a", "right_only"))).toEqual(["skip", "copy_left", "delete_right"]);
    expect(allowedActions(item("a", "different"))).toEqual(["skip", "copy_right", "copy_left", "delete_right", "delete_left"]);
  });
});

describe("proposed actions", () => {
  // The same table as the back end's, row by row: left_to_right, mirror, right_to_left, mirror, both.
  const table: [DiffStatus, SyncAction[]][] = [
    ["same", ["skip", "skip", "skip", "skip", "skip"]],
    ["left_only", ["copy_right", "copy_right", "skip", "delete_left", "copy_right"]],
    ["right_only", ["skip", "delete_right", "copy_left", "copy_left", "copy_left"]],
    ["left_newer", ["copy_right", "copy_right", "skip", "copy_left", "copy_right"]],
    ["right_newer", ["skip", "copy_right", "copy_left", "copy_left", "copy_left"]],
    ["different", ["copy_right", "copy_right", "copy_left", "copy_left", "skip"]],
    ["type_mismatch", ["skip", "copy_right", "skip", "copy_left", "skip"]],
  ];
  it.each(table)("%s", (status, row) => {
    const got = [
      chooseAction(status, "left_to_right", false),
      chooseAction(status, "left_to_right", true),
      chooseAction(status, "right_to_left", false),
      chooseAction(status, "right_to_left", true),
      chooseAction(status, "both", false),
    ];
    expect(got).toEqual(row);
    expect(chooseAction(status, "both", true)).toBe(row[4]);
  });

  it("replaces the user's choices when the direction or mirror changes", () => {
    const items = [item("a", "left_only", "delete_left"), item("b", "right_only", "copy_left")];
    expect(reproposed(items, "left_to_right", true).map((i) => i.action)).toEqual(["copy_right", "delete_right"]);
    const both: SyncDirection = "both";
    expect(reproposed(items, both, true).map((i) => i.action)).toEqual(["copy_right", "copy_left"]);
  });
});

describe("bulk and single changes", () => {
  it("sets every difference where allowed, else skip, and leaves same items alone", () => {
    const items = [item("l", "left_only", "copy_right"), item("s", "same", "skip"), item("d", "different")];
    expect(setAllDifferences(items, "copy_left").map((i) => i.action)).toEqual(["skip", "skip", "copy_left"]);
    expect(withAction(items, "d", "delete_right").map((i) => i.action)).toEqual(["copy_right", "skip", "delete_right"]);
  });
});

describe("texts", () => {
  const local = { profile_id: null, path: "/home/me" };
  const site = { profile_id: "p1", path: "/srv" };

  it("sums up the plan", () => {
    const items = [
      item("a", "left_only", "copy_right"),
      item("b", "right_only", "delete_right"),
      item("c", "right_newer", "copy_left"),
      item("d", "same"),
    ];
    expect(summaryText(items, "This computer", "Web")).toBe("3 difference(s) · 1 → Web, 1 → This computer, 1 to delete");
    expect(summaryText([item("d", "same")], "L", "R")).toBe("0 difference(s) · 0 → R, 0 → L");
  });

  it("names where deleted files go", () => {
    const onSite = deletesOf([item("b", "right_only", "delete_right"), item("a", "left_only", "copy_right")]);
    expect(deleteMessage(onSite, local, site)).toBe("1 item(s) will be deleted from the server permanently.");
    const here = [item("a", "left_only", "delete_left"), item("b", "right_only", "delete_right")];
    expect(deleteMessage(here, local, site)).toBe("2 item(s) will be deleted (files on this computer go to the Trash).");
  });

  it("reports the result", () => {
    expect(resultText({ queued: 3, deleted: 1, errors: [] })).toBe("Sync started: 3 transfer(s) queued, 1 deleted.");
    expect(resultText({ queued: 0, deleted: 0, errors: ["/x: gone", "/y: gone"] })).toBe(
      "Sync started: 0 transfer(s) queued, 0 deleted, 2 failed: /x: gone.",
    );
  });

  it("splits the leave-out text", () => {
    expect(leaveOutList(" .DS_Store, ,Thumbs.db ,*.zavpart,")).toEqual([".DS_Store", "Thumbs.db", "*.zavpart"]);
    expect(compareOptions("size", true, "a, b")).toEqual({ compare_by: "size", tolerance_secs: 61, include_hidden: true, exclude: ["a", "b"] });
  });
});
