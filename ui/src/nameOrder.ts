// The order of names in a file pane: the user's locale collation, numbers by value, case and accents
// ignored; names the collator finds equal ("File" and "file") in the order of their code units, so
// the order is total. A listing's order is worked out once per entries array and kept with it as
// ranks, so sorting it by another column or the other way round costs no name comparisons.
//
// A comparison through the collator costs about a microsecond and a folder of 100,000 entries in
// listed order needs 1.5 million of them; the names are therefore put in code-unit order first by
// the engine's own string sort, which leaves them nearly in the collator's order, and the collator's
// stable sort then needs little more than one comparison per name.

export const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export interface NameOrder<E> {
  // The entries by name.
  sorted: E[];
  // Each entry's place in `sorted`.
  rank: Map<E, number>;
}

const orders = new WeakMap<readonly object[], NameOrder<object>>();

// The entries in code-unit order of their names (equal names in listed order): each name with its
// index in two 15-bit characters after a NUL, which no name holds and which sorts before anything.
function byCodeUnits<E extends { name: string }>(entries: readonly E[]): E[] {
  if (entries.length >= 2 ** 30) return [...entries];
  const keys = entries.map((e, i) => `${e.name}\u0000${String.fromCharCode(i >> 15, i & 0x7fff)}`);
  keys.sort();
  return keys.map((k) => entries[(k.charCodeAt(k.length - 2) << 15) | k.charCodeAt(k.length - 1)]);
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
