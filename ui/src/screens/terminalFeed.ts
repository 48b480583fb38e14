// Feeds a terminal from its byte channel with flow control. Each pull is handed to the emulator in
// slices: it parses its queue in turns of about 12 ms and a slice is the most one turn overruns by,
// so a large pull never holds the page for long. The next pull may go out at once while fewer than
// HIGH bytes wait to be parsed (fetching overlaps parsing); past that it waits until the backlog is
// down to LOW, which holds the back end and, behind it, the SSH channel. Order is the emulator's
// queue order; the page never holds more than HIGH plus one pull.
export const SLICE = 16 * 1024;
export const HIGH = 1024 * 1024;
export const LOW = 256 * 1024;

export type ParsedWrite = (data: Uint8Array, parsed: () => void) => void;

export function terminalFeed(write: ParsedWrite): (bytes: Uint8Array) => Promise<void> {
  let pending = 0;
  let resume: (() => void) | null = null;
  const parsed = (n: number) => () => {
    pending -= n;
    if (resume && pending <= LOW) {
      const go = resume;
      resume = null;
      go();
    }
  };
  return (bytes) => {
    for (let at = 0; at < bytes.length; at += SLICE) {
      const slice = bytes.subarray(at, Math.min(at + SLICE, bytes.length));
      pending += slice.length;
      write(slice, parsed(slice.length));
    }
    if (pending < HIGH) return Promise.resolve();
    return new Promise<void>((go) => (resume = go));
  };
}
