// The page's one way to the back end: invoke(command, args), listen(event, handler) and byte
// channels (openChannel).
//
// In the program the transport is the web view's script message handler "zav": a message
// {cmd, args} is answered with the JSON text {"ok":true,"value":…} or {"ok":false,"error":…}.
// The error is passed through as the back end gave it: a CommandError object from a failing
// command, or a plain text (unknown command, arguments that could not be read, a refused call).
// Events arrive through window.__zavEmit(event, payloadJson), which the back end calls
// (receiveEvent).
//
// Elsewhere (end-to-end tests in a browser against the real back end) another transport is
// installed with setTransport; screens never see the difference.

export type Unlisten = () => void;
export type EventHandler = (payload: unknown) => void;

export interface Transport {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

interface ScriptMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

type Reply = { ok: true; value: unknown } | { ok: false; error: unknown };

type EmitHook = (event: string, payloadJson: string) => void;

declare global {
  interface Window {
    __zavEmit?: EmitHook;
  }
}

const listeners = new Map<string, Set<EventHandler>>();
let transport: Transport | undefined;

function isReply(value: unknown): value is Reply {
  return typeof value === "object" && value !== null && typeof (value as { ok?: unknown }).ok === "boolean";
}

// Turns the back end's reply text into the command's value, or throws its error unchanged.
export function unwrapReply(text: unknown): unknown {
  if (typeof text !== "string") throw `invalid reply from the back end: ${String(text)}`;
  let reply: unknown;
  try {
    reply = JSON.parse(text);
  } catch {
    throw `invalid reply from the back end: ${text}`;
  }
  if (!isReply(reply)) throw `invalid reply from the back end: ${text}`;
  if (reply.ok) return reply.value;
  throw reply.error;
}

function scriptMessageHandler(): ScriptMessageHandler | undefined {
  const w = globalThis as { webkit?: { messageHandlers?: { zav?: ScriptMessageHandler } } };
  return w.webkit?.messageHandlers?.zav;
}

function webViewTransport(handler: ScriptMessageHandler): Transport {
  return {
    async invoke(command, args) {
      return unwrapReply(await handler.postMessage({ cmd: command, args }));
    },
  };
}

function currentTransport(): Transport {
  if (transport) return transport;
  const handler = scriptMessageHandler();
  if (!handler) throw "the back end is not reachable: this page runs outside the program";
  transport = webViewTransport(handler);
  return transport;
}

// Replaces the transport (another host for the page, or a test's fake). undefined restores the default.
export function setTransport(next: Transport | undefined): void {
  transport = next;
}

// Calls a back-end command. Resolves with its JSON answer; rejects with its error as it came.
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await currentTransport().invoke(command, args)) as T;
}

// Hands one event to every handler listening for it. A handler that throws does not stop the others.
function deliver(event: string, payload: unknown): void {
  const set = listeners.get(event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (err) {
      console.error(`handler of event ${event} failed`, err);
    }
  }
}

// Subscribes to an event from the back end; the promise gives the function that ends the subscription.
export async function listen(event: string, handler: EventHandler): Promise<Unlisten> {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  // A wrapper per call, so the same function listening twice is two subscriptions.
  const entry: EventHandler = (payload) => handler(payload);
  set.add(entry);
  return () => {
    const current = listeners.get(event);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) listeners.delete(event);
  };
}

// Where events from the back end enter the page (whatever the transport): the payload is JSON text.
export function receiveEvent(event: string, payloadJson: string): void {
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch {
    console.error(`event ${event} carried invalid JSON`);
    return;
  }
  deliver(event, payload);
}

// Byte channels (terminal output): the page makes a channel with a random token and passes the
// token as a command's argument; once the command has answered, start() pulls the channel: each
// fetch of "/__bytes/{token}" (the program's own origin) answers with the bytes queued so far, and
// an empty answer (or a refusal) is the end. The next pull goes out only after the handler's
// promise has settled, so a page that is busy painting holds the back end, in order and without
// piling bytes up on either side.
export interface ByteChannel {
  token: string;
  start(): void;
  closed: Promise<void>;
}

function randomToken(): string {
  const bytes = new Uint8Array(24);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function openChannel(onMessage: (bytes: Uint8Array) => void | Promise<void>): ByteChannel {
  const token = randomToken();
  let closed!: () => void;
  const done = new Promise<void>((resolve) => (closed = resolve));
  let started = false;
  const pull = async () => {
    for (;;) {
      let bytes: Uint8Array;
      try {
        const response = await fetch(`/__bytes/${token}`, { cache: "no-store" });
        if (!response.ok) break;
        bytes = new Uint8Array(await response.arrayBuffer());
      } catch {
        break;
      }
      if (bytes.length === 0) break;
      try {
        await onMessage(bytes);
      } catch (err) {
        console.error("handler of a byte channel failed", err);
      }
    }
    closed();
  };
  return {
    token,
    start() {
      if (started) return;
      started = true;
      void pull();
    },
    closed: done,
  };
}

if (typeof window !== "undefined") {
  window.__zavEmit = receiveEvent;
}
