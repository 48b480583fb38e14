// Commands a screen asks for as they are: the store hands the call to its back end unchanged, so
// screens still reach the back end only through the store (and tests through its fake).
import type { StoreBackend } from "../backend";

export function passOn<K extends keyof StoreBackend>(backend: StoreBackend, names: readonly K[]): Pick<StoreBackend, K> {
  const calls = names.map((name) => [name, (...args: unknown[]) => (backend[name] as (...a: unknown[]) => unknown)(...args)]);
  return Object.fromEntries(calls) as Pick<StoreBackend, K>;
}
