import { describe, expect, it, vi } from "vitest";

vi.mock("@xterm/xterm", () => ({ Terminal: class {} }));
vi.mock("@xterm/addon-fit", () => ({ FitAddon: class {} }));
vi.mock("@xterm/xterm/css/xterm.css", () => ({}));
vi.mock("./terminal.css", () => ({}));

const { afterClose, endLine } = await import("./TerminalPanel");

describe("terminal panel rules", () => {
  it.each([
    [0, "[session ended, exit 0]"],
    [3, "[session ended, exit 3]"],
    [null, "[session ended]"],
  ] as [number | null, string][])("end line for %s", (status, text) => expect(endLine(status)).toBe(text));

  const tabs = ["a", "b", "c"].map((key) => ({ key, profileId: "s", title: "root@h" }));
  it.each([
    ["closing the selected one selects the first other", "b", "b", "a"],
    ["closing the first selected one selects the next", "a", "a", "b"],
    ["closing another keeps the selection", "c", "a", "c"],
  ] as [string, string, string, string][])("%s", (_name, selected, key, next) =>
    expect(afterClose(tabs, selected, key)).toBe(next));
  it("closing the last one selects none", () => expect(afterClose(tabs.slice(0, 1), "a", "a")).toBeNull());
});
