import { describe, expect, it } from "vitest";
import { storedPaneCount } from "./layoutStore";

describe("the remembered pane count", () => {
  it.each<[string | null, number]>([
    ["7", 4],
    ["1", 2],
    ["3", 3],
    [null, 2],
    ["not json", 2],
    ['"x"', 2],
  ])("%s gives %i panes", (stored, panes) => {
    expect(storedPaneCount({ getItem: () => stored })).toBe(panes);
  });
});
