import { describe, expect, it } from "vitest";
import { HIGH, LOW, SLICE, terminalFeed } from "./terminalFeed";

// An emulator whose parsing the test drives: each write waits until parse() is called.
function emulator() {
  const queue: { data: Uint8Array; parsed: () => void }[] = [];
  const seen: number[] = [];
  return {
    write: (data: Uint8Array, parsed: () => void) => queue.push({ data, parsed }),
    parse(bytes: number) {
      while (bytes > 0 && queue.length > 0) {
        const next = queue.shift()!;
        seen.push(...next.data);
        bytes -= next.data.length;
        next.parsed();
      }
    },
    queued: () => queue.reduce((n, q) => n + q.data.length, 0),
    slices: () => queue.map((q) => q.data.length),
    seen,
  };
}

const settled = async (p: Promise<void>) => {
  let done = false;
  void p.then(() => (done = true));
  await new Promise((r) => setTimeout(r, 0));
  return done;
};

describe("terminalFeed", () => {
  it("writes a pull in slices, in order", async () => {
    const e = emulator();
    const feed = terminalFeed(e.write);
    const pull = Uint8Array.from({ length: 2 * SLICE + 5 }, (_, i) => i % 251);
    expect(await settled(feed(pull))).toBe(true);
    expect(e.slices()).toEqual([SLICE, SLICE, 5]);
    e.parse(Infinity);
    expect(e.seen).toEqual([...pull]);
  });

  it("holds the next pull while HIGH bytes wait, until the backlog is down to LOW", async () => {
    const e = emulator();
    const feed = terminalFeed(e.write);
    expect(await settled(feed(new Uint8Array(HIGH - SLICE)))).toBe(true);
    const held = feed(new Uint8Array(SLICE));
    expect(await settled(held)).toBe(false);
    e.parse(HIGH - LOW - SLICE);
    expect(await settled(held)).toBe(false);
    e.parse(SLICE);
    expect(e.queued()).toBeLessThanOrEqual(LOW);
    expect(await settled(held)).toBe(true);
  });
});
