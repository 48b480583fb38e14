import { describe, expect, it } from "vitest";
import { menuPosition } from "./ContextMenu";

describe("the page menu's place", () => {
  // x, y, items, window width and height → left, top
  const cases: [number, number, number, number, number, { left: number; top: number }][] = [
    [100, 100, 6, 1280, 800, { left: 100, top: 100 }],
    [1200, 100, 6, 1280, 800, { left: 1060, top: 100 }],
    [100, 790, 6, 1280, 800, { left: 100, top: 604 }],
    [5, 5, 40, 200, 300, { left: 0, top: 0 }],
  ];
  it.each(cases)("at %i,%i with %i items in %ix%i", (x, y, items, w, h, place) => {
    expect(menuPosition(x, y, items, w, h)).toEqual(place);
  });
});
