import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke, listen, openChannel, receiveEvent, setTransport, unwrapReply } from "./bridge";
import { api } from "./api";
import { errorText, isCommandError } from "./errors";

type Posted = { cmd: string; args: Record<string, unknown> };

// A stand-in for the web view's script message handler: records each message, answers from a table.
function fakeWebView(answer: (msg: Posted) => string) {
  const posted: Posted[] = [];
  const handler = {
    postMessage: vi.fn(async (msg: Posted) => {
      posted.push(msg);
      return answer(msg);
    }),
  };
  (globalThis as Record<string, unknown>).webkit = { messageHandlers: { zav: handler } };
  return posted;
}

beforeEach(() => setTransport(undefined));
afterEach(() => {
  delete (globalThis as Record<string, unknown>).webkit;
  setTransport(undefined);
});

describe("invoke", () => {
  it("sends the command and its arguments and resolves with the value", async () => {
    const posted = fakeWebView(() => '{"ok":true,"value":{"version":"0.3.7","platform":"linux","data_dir":"/d"}}');
    await expect(invoke("app_info")).resolves.toEqual({ version: "0.3.7", platform: "linux", data_dir: "/d" });
    await invoke("remote_list", { sessionId: "s1", path: "/" });
    expect(posted).toEqual([
      { cmd: "app_info", args: {} },
      { cmd: "remote_list", args: { sessionId: "s1", path: "/" } },
    ]);
  });

  it("resolves null answers as null", async () => {
    fakeWebView(() => '{"ok":true,"value":null}');
    await expect(invoke("queue_pause", { id: "j" })).resolves.toBeNull();
  });

  it.each([
    [
      "a CommandError object",
      '{"ok":false,"error":{"code":"PATH_INVALID","message":"invalid path: a","retryable":false}}',
      { code: "PATH_INVALID", message: "invalid path: a", retryable: false },
    ],
    ["a plain text", '{"ok":false,"error":"Command nope not found"}', "Command nope not found"],
  ])("rejects with %s exactly as the back end gave it", async (_name, reply, error) => {
    fakeWebView(() => reply);
    await expect(invoke("nope")).rejects.toEqual(error);
  });

  it.each([
    ["not JSON", "{oops"],
    ["no ok flag", '{"value":1}'],
    ["not a text", 42],
  ])("rejects a reply that is %s", async (_name, reply) => {
    const handler = { postMessage: async () => reply };
    (globalThis as Record<string, unknown>).webkit = { messageHandlers: { zav: handler } };
    await expect(invoke("app_info")).rejects.toMatch(/^invalid reply from the back end/);
  });

  it("rejects when the page runs outside the program", async () => {
    await expect(invoke("app_info")).rejects.toMatch(/not reachable/);
  });

  it("uses an installed transport instead of the web view", async () => {
    const calls: string[] = [];
    setTransport({ invoke: async (cmd) => (calls.push(cmd), "from transport") });
    await expect(invoke("app_info")).resolves.toBe("from transport");
    expect(calls).toEqual(["app_info"]);
  });
});

describe("unwrapReply", () => {
  it("gives the value of a successful reply, including falsy values", () => {
    expect(unwrapReply('{"ok":true,"value":0}')).toBe(0);
    expect(unwrapReply('{"ok":true,"value":""}')).toBe("");
    expect(unwrapReply('{"ok":true,"value":false}')).toBe(false);
  });
});

describe("listen", () => {
  it("delivers parsed payloads to every listener of the event until it unsubscribes", async () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = await listen("engine", (p) => a.push(p));
    const stopB = await listen("engine", (p) => b.push(p));
    receiveEvent("engine", '{"type":"queue_changed"}');
    receiveEvent("log", '{"message":"not for engine listeners"}');
    stopA();
    receiveEvent("engine", "null");
    stopB();
    receiveEvent("engine", "1");
    expect(a).toEqual([{ type: "queue_changed" }]);
    expect(b).toEqual([{ type: "queue_changed" }, null]);
  });

  it("counts one function subscribed twice as two subscriptions", async () => {
    const got: unknown[] = [];
    const handler = (p: unknown) => got.push(p);
    const stop1 = await listen("log", handler);
    const stop2 = await listen("log", handler);
    receiveEvent("log", "1");
    stop1();
    receiveEvent("log", "2");
    stop2();
    stop2();
    receiveEvent("log", "3");
    expect(got).toEqual([1, 1, 2]);
  });

  it("keeps delivering when one handler throws, and drops payloads that are not JSON", async () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const got: unknown[] = [];
    const stop1 = await listen("org", () => {
      throw new Error("boom");
    });
    const stop2 = await listen("org", (p) => got.push(p));
    receiveEvent("org", '"first"');
    receiveEvent("org", "<not json>");
    stop1();
    stop2();
    expect(got).toEqual(["first"]);
    expect(spy).toHaveBeenCalledTimes(2);
    spy.mockRestore();
  });
});

describe("errorText and isCommandError", () => {
  it.each([
    ["a CommandError", { code: "CONNECTION", message: "connection failed: x", retryable: true }, "connection failed: x", true],
    ["a thrown Error", new Error("went wrong"), "went wrong", false],
    ["a plain text", "Command x not found", "Command x not found", false],
    ["an object without code", { message: "m" }, "[object Object]", false],
    ["null", null, "null", false],
  ])("reads %s", (_name, value, text, isError) => {
    expect(errorText(value)).toBe(text);
    expect(isCommandError(value)).toBe(isError);
  });
});

describe("api", () => {
  it.each([
    ["authPromptAnswer", () => api.authPromptAnswer("p1", ["123"]), { cmd: "auth_prompt_answer", args: { id: "p1", answers: ["123"] } }],
    ["authPromptAnswer refusing", () => api.authPromptAnswer("p1", null), { cmd: "auth_prompt_answer", args: { id: "p1", answers: null } }],
    ["getLogs", () => api.getLogs(), { cmd: "get_logs", args: {} }],
    ["call without arguments", () => api.call("clear_logs"), { cmd: "clear_logs", args: {} }],
  ])("%s sends the command's keys", async (_name, send, message) => {
    const posted = fakeWebView(() => '{"ok":true,"value":null}');
    await send();
    expect(posted).toEqual([message]);
  });

  it("hands each event's payload to its subscription", async () => {
    const got: unknown[] = [];
    const stop = await api.onEngine((e) => got.push(e.type));
    receiveEvent("engine", '{"type":"queue_changed"}');
    stop();
    expect(got).toEqual(["queue_changed"]);
  });
});

describe("byte channels", () => {
  // A fake of the program's pulls: each fetch takes the next answer (bytes, or a status).
  function serve(answers: (number[] | number)[]) {
    const urls: string[] = [];
    const fake = vi.fn(async (url: string) => {
      urls.push(url);
      const next = answers.shift() ?? [];
      if (typeof next === "number") return new Response(null, { status: next });
      return new Response(new Uint8Array(next), { status: 200 });
    });
    vi.stubGlobal("fetch", fake);
    return urls;
  }

  it.each([
    ["bytes in order, then the empty end", [[1, 2], [3], []], [[1, 2], [3]]],
    ["a refusal ends the channel", [[5], 404, [6]], [[5]]],
  ] as [string, (number[] | number)[], number[][]][])("%s", async (_name, answers, delivered) => {
    const urls = serve(answers);
    const got: number[][] = [];
    const channel = openChannel((bytes) => void got.push([...bytes]));
    expect(channel.token).toMatch(/^[0-9a-f]{48}$/);
    expect(urls).toEqual([]); // nothing is pulled before start
    channel.start();
    channel.start();
    await channel.closed;
    expect(got).toEqual(delivered);
    expect(urls.every((u) => u === `/__bytes/${channel.token}`)).toBe(true);
    vi.unstubAllGlobals();
  });

  it("pulls again only once the handler is done, and survives a throwing handler", async () => {
    const urls = serve([[1], [2], []]);
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const channel = openChannel(async (bytes) => {
      if (bytes[0] === 1) await gate;
      else throw new Error("boom");
    });
    channel.start();
    await new Promise((r) => setTimeout(r, 20));
    expect(urls.length).toBe(1);
    release();
    await channel.closed;
    expect(urls.length).toBe(3);
    expect(spy).toHaveBeenCalledTimes(1);
    spy.mockRestore();
    vi.unstubAllGlobals();
  });
});
