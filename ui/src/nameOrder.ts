// The order of names in a file pane: the user's locale collation, numbers by value, case and accents
// ignored. A listing's name order is worked out once per entries array and kept with it as ranks,
// so sorting it by another column or the other way round costs no name comparisons (a comparison
// through the collator costs about a microsecond, and a folder of 100,000 entries needs nearly two
// million of them).

export const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export interface NameOrder<E> {
  // The entries by name, equal names in their listed order.
  sorted: E[];
  // Each entry's place among the distinct names (equal names share a rank).
  rank: Map<E, number>;
}

const orders = new WeakMap<readonly object[], NameOrder<object>>();

// The name order of a list of entries, worked out once for each array.
export function nameOrder<E extends { name: string }>(entries: readonly E[]): NameOrder<E> {
  const known = orders.get(entries) as NameOrder<E> | undefined;
  if (known) return known;
  const sorted = [...entries].sort((a, b) => collator.compare(a.name, b.name));
  const rank = new Map<E, number>();
  let current = -1;
  for (let i = 0; i < sorted.length; i++) {
    if (i === 0 || collator.compare(sorted[i - 1].name, sorted[i].name) !== 0) current += 1;
    rank.set(sorted[i], current);
  }
  const order = { sorted, rank };
  orders.set(entries, order as NameOrder<object>);
  return order;
}
