// The order of names in a file pane: the user's locale collation, numbers by value, case and accents
// ignored; names the collator finds equal ("File" and "file") in the order of their code units, so
// the order is total. A listing's order is worked out once per entries array and kept with it as
// ranks, so sorting it by another column or the other way round costs no name comparisons.
//
// A comparison through the collator costs about a microsecond and a folder of 100,000 entries in
// listed order needs 1.5 million of them; the names are therefore put in code-unit order first (the
// engine's own string comparison), which leaves them nearly in the collator's order, and the
// collator's stable sort then needs little more than one comparison per name.

export const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export interface NameOrder<E> {
  // The entries by name.
  sorted: E[];
  // Each entry's place in `sorted`.
  rank: Map<E, number>;
}

const orders = new WeakMap<readonly object[], NameOrder<object>>();

// The entries in code-unit order of their names (equal names in listed order). Indexes sorted by
// their names cost about half as much as made-up keys (name, NUL, index) sorted as text, in both
// engines the page runs in: making the keys was most of it.
function byCodeUnits<E extends { name: string }>(entries: readonly E[]): E[] {
  const names = entries.map((e) => e.name);
  const order = names.map((_, i) => i);
  order.sort((a, b) => (names[a] < names[b] ? -1 : names[a] > names[b] ? 1 : a - b));
  return order.map((i) => entries[i]);
}

// Whether the name order of this array is worked out already (sorting it again is then cheap).
export const hasNameOrder = (entries: readonly object[]) => orders.has(entries);

// The name order of a list of entries, worked out once for each array.
export function nameOrder<E extends { name: string }>(entries: readonly E[]): NameOrder<E> {
  const known = orders.get(entries) as NameOrder<E> | undefined;
  if (known) return known;
  const sorted = byCodeUnits(entries).sort((a, b) => collator.compare(a.name, b.name));
  const rank = new Map<E, number>();
  sorted.forEach((e, i) => rank.set(e, i));
  const order = { sorted, rank };
  orders.set(entries, order as NameOrder<object>);
  return order;
}
