import { describe, expect, it } from "vitest";
import { collator, nameOrder } from "./nameOrder";

describe("name order", () => {
  const entries = ["b10", "b2", "a", "B2", "b02", "A", "é", "e", "file-9", "file-10", "file-010"].map((name, i) => ({ name, i }));
  const codeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

  it("is the collator's, names it finds equal in code-unit order", () => {
    const { sorted, rank } = nameOrder(entries);
    const expected = [...entries].sort((a, b) => collator.compare(a.name, b.name) || codeUnits(a.name, b.name));
    expect(sorted.map((e) => e.name)).toEqual(expected.map((e) => e.name));
    expect(sorted.map((e) => rank.get(e))).toEqual(sorted.map((_, i) => i));
  });

  it("is worked out once for each list", () => {
    expect(nameOrder(entries)).toBe(nameOrder(entries));
    expect(nameOrder([...entries])).not.toBe(nameOrder(entries));
  });
});
