import { describe, expect, it } from "vitest";
import { collator, nameOrder } from "./nameOrder";

describe("name order", () => {
  const entries = ["b10", "B2", "a", "b02", "A", "é", "e", "b2"].map((name, i) => ({ name, i }));

  it("is the collator's, equal names in their listed order and sharing a rank", () => {
    const { sorted, rank } = nameOrder(entries);
    expect(sorted.map((e) => e.name)).toEqual([...entries].sort((a, b) => collator.compare(a.name, b.name)).map((e) => e.name));
    const ranks = sorted.map((e) => [e.name, rank.get(e)]);
    expect(ranks).toEqual([["a", 0], ["A", 0], ["B2", 1], ["b02", 1], ["b2", 1], ["b10", 2], ["é", 3], ["e", 3]]);
  });

  it("is worked out once for each list", () => {
    expect(nameOrder(entries)).toBe(nameOrder(entries));
    expect(nameOrder([...entries])).not.toBe(nameOrder(entries));
  });
});
