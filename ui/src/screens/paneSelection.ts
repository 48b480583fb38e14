// A file pane's selection as rows of its shown list: the set of selected paths, the anchor that a
// range starts from and the keyboard cursor (indices into the shown list, -1 for none). Pure
// functions, so a table of clicks and keys shows what each one leaves behind.
export interface Selection {
  selected: ReadonlySet<string>;
  anchor: number;
  cursor: number;
}

export const NO_SELECTION: Selection = { selected: new Set(), anchor: -1, cursor: -1 };

const range = (paths: readonly string[], a: number, b: number) =>
  new Set(paths.slice(Math.min(a, b), Math.max(a, b) + 1));

// A click on row `index`: Shift with an anchor selects the range, Ctrl/⌘ toggles the row, else the
// row alone; the cursor moves there.
export function clickRow(sel: Selection, paths: readonly string[], index: number, mods: { shift?: boolean; toggle?: boolean }): Selection {
  if (mods.shift && sel.anchor >= 0) return { selected: range(paths, sel.anchor, index), anchor: sel.anchor, cursor: index };
  if (mods.toggle) {
    const next = new Set(sel.selected);
    if (next.has(paths[index])) next.delete(paths[index]);
    else next.add(paths[index]);
    return { selected: next, anchor: index, cursor: index };
  }
  return { selected: new Set([paths[index]]), anchor: index, cursor: index };
}

// The cursor moved to `to` (clamped to the list): with Shift and an anchor the range from the
// anchor, otherwise the new cursor row alone, which becomes the anchor.
export function moveCursor(sel: Selection, paths: readonly string[], to: number, shift: boolean): Selection {
  if (paths.length === 0) return sel;
  const cursor = Math.max(0, Math.min(paths.length - 1, to));
  if (shift && sel.anchor >= 0) return { selected: range(paths, sel.anchor, cursor), anchor: sel.anchor, cursor };
  return { selected: new Set([paths[cursor]]), anchor: cursor, cursor };
}

export const PAGE_ROWS = 15;

// Where a navigation key puts the cursor; null for any other key.
export function cursorTarget(key: string, cursor: number, count: number): number | null {
  switch (key) {
    case "ArrowDown":
      return cursor + 1;
    case "ArrowUp":
      return cursor < 0 ? 0 : cursor - 1;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    case "PageDown":
      return cursor + PAGE_ROWS;
    case "PageUp":
      return cursor - PAGE_ROWS;
    default:
      return null;
  }
}

// The footer: the selection's count and its files' size, or the shown count and how many more the
// listing holds (hidden or filtered out).
export function footerText(selectedCount: number, selectedBytes: number, shown: number, listed: number, size: (n: number) => string): string {
  if (selectedCount > 0) return `${selectedCount} selected${selectedBytes > 0 ? ` · ${size(selectedBytes)}` : ""}`;
  const more = listed - shown;
  return `${shown} ${shown === 1 ? "item" : "items"}${more > 0 ? ` (${more} hidden)` : ""}`;
}
