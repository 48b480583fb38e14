import { describe, expect, it, vi } from "vitest";

vi.mock("@xterm/xterm", () => ({ Terminal: class {} }));
vi.mock("@xterm/addon-fit", () => ({ FitAddon: class {} }));
vi.mock("@xterm/xterm/css/xterm.css", () => ({}));
vi.mock("./terminal.css", () => ({}));

const { afterClose, endLine, shellSiteOf } = await import("./TerminalPanel");
const { PROTOCOL_TABLE } = await import("../store/testProtocols");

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

  // The site of the active tab runs shells by its session's features while connected, otherwise by
  // its protocol's family; a protocol the table does not hold runs none.
  it.each([
    ["an SFTP site not connected", "sftp", null, true],
    ["an FTP site not connected", "ftps", null, false],
    ["a connected site with exec", "sftp", { exec: true }, true],
    ["a connected SFTP site without exec", "sftp", { exec: false }, false],
    ["a protocol the table does not hold", "gopher", null, false],
  ] as [string, string, { exec: boolean } | null, boolean][])("%s", (_name, protocol, features, runs) => {
    const site = { id: "p", name: "P", protocol };
    const state = { activeTabId: "t", tabs: [{ id: "t", profileId: "p", features }], profiles: [site], protocols: PROTOCOL_TABLE };
    expect(shellSiteOf(state as never)).toBe(runs ? site : null);
  });
  it("a tab without a site runs none", () =>
    expect(shellSiteOf({ activeTabId: "t", tabs: [{ id: "t", profileId: null }], profiles: [], protocols: PROTOCOL_TABLE } as never)).toBeNull());
});
