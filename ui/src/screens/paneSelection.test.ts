import { describe, expect, it } from "vitest";
import { sizeText } from "../format";
import { clickRow, cursorTarget, footerText, moveCursor, NO_SELECTION, type Selection } from "./paneSelection";

const paths = Array.from({ length: 10 }, (_, i) => `/f${i}`);
const sel = (selected: number[], anchor: number, cursor: number): Selection => ({ selected: new Set(selected.map((i) => paths[i])), anchor, cursor });
const rows = (s: Selection) => [[...s.selected].map((p) => paths.indexOf(p)).sort((a, b) => a - b), s.anchor, s.cursor];

describe("pane selection", () => {
  it.each<[string, Selection, number, { shift?: boolean; toggle?: boolean }, unknown]>([
    ["a click selects the row alone", sel([1, 2], 1, 2), 5, {}, [[5], 5, 5]],
    ["Shift+click selects from the anchor and keeps it", sel([2], 2, 2), 5, { shift: true }, [[2, 3, 4, 5], 2, 5]],
    ["Shift+click upwards", sel([6], 6, 6), 4, { shift: true }, [[4, 5, 6], 6, 4]],
    ["Shift+click without an anchor selects the row alone", NO_SELECTION, 3, { shift: true }, [[3], 3, 3]],
    ["Ctrl+click adds a row and makes it the anchor", sel([1], 1, 1), 4, { toggle: true }, [[1, 4], 4, 4]],
    ["Ctrl+click on a selected row takes it out", sel([1, 4], 1, 4), 1, { toggle: true }, [[4], 1, 1]],
  ])("%s", (_name, before, index, mods, expected) => {
    expect(rows(clickRow(before, paths, index, mods))).toEqual(expected);
  });

  it.each<[string, Selection, string, boolean, unknown]>([
    ["Down from no cursor goes to the first row", NO_SELECTION, "ArrowDown", false, [[0], 0, 0]],
    ["Shift+Down with no anchor selects only the new cursor row", NO_SELECTION, "ArrowDown", true, [[0], 0, 0]],
    ["Shift+Down extends from the anchor", sel([2], 2, 3), "ArrowDown", true, [[2, 3, 4], 2, 4]],
    ["Up stops at the first row", sel([0], 0, 0), "ArrowUp", false, [[0], 0, 0]],
    ["Page Down from row 3 of 10 ends on the last row", sel([3], 3, 3), "PageDown", false, [[9], 9, 9]],
    ["Page Up goes to the first row", sel([8], 8, 8), "PageUp", false, [[0], 0, 0]],
    ["End", sel([1], 1, 1), "End", false, [[9], 9, 9]],
    ["Shift+Home selects up to the top", sel([4], 4, 4), "Home", true, [[0, 1, 2, 3, 4], 4, 0]],
  ])("%s", (_name, before, key, shift, expected) => {
    const to = cursorTarget(key, before.cursor, paths.length)!;
    expect(rows(moveCursor(before, paths, to, shift))).toEqual(expected);
  });

  it("leaves an empty list alone and ignores other keys", () => {
    expect(moveCursor(NO_SELECTION, [], 3, false)).toBe(NO_SELECTION);
    expect(cursorTarget("a", 0, 10)).toBeNull();
  });

  it.each<[string, [number, number, number, number], string]>([
    ["12 listed, 2 hidden and 3 filtered out", [0, 0, 7, 12], "7 items (5 hidden)"],
    ["one item", [0, 0, 1, 1], "1 item"],
    ["three folders selected: no size", [3, 0, 7, 7], "3 selected"],
    ["files selected with their size", [2, 1536, 7, 7], "2 selected · 1.5 KB"],
  ])("footer: %s", (_name, [count, bytes, shown, listed], expected) => {
    expect(footerText(count, bytes, shown, listed, (n) => sizeText(n, "en-US"))).toBe(expected);
  });
});
