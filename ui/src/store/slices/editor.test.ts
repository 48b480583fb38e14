import { describe, expect, it } from "vitest";
import type { EditorTarget } from "../../editor/editorModel";
import { backend, s } from "../testStore";

const target = (side: "local" | "remote"): EditorTarget => ({
  side,
  sessionId: side === "remote" ? "s-1" : null,
  path: side === "remote" ? "/srv/a.txt" : "/home/u/a.txt",
  name: "a.txt",
  location: "here",
  tabId: "tab-1",
  webUrl: null,
  webRoot: null,
});

describe("the editor's files through the store", () => {
  it("reads and writes a target with its side's command", async () => {
    expect((await s().readEditorFile(target("remote"))).content).toBe("remote");
    expect((await s().readEditorFile(target("local"))).content).toBe("local");
    await s().writeEditorFile(target("remote"), "x", null);
    await s().writeEditorFile(target("local"), "y", { path: "/home/u/a.txt", content: "", size: 3, modified: 9 });
    expect(backend.calls).toEqual([
      "remoteReadText s-1 /srv/a.txt",
      "localReadText /home/u/a.txt",
      'remoteWriteText s-1 /srv/a.txt "x"',
      'localWriteText /home/u/a.txt "y"',
    ]);
  });
  it("tells the main window of a save, and a refusal of that is no failure", async () => {
    await s().announceEditorSaved(target("remote"));
    backend.controlFailure = new Error("no main window");
    await expect(s().announceEditorSaved(target("local"))).resolves.toBeUndefined();
    expect(backend.calls).toEqual(['emitTo main editor-saved {"tabId":"tab-1","side":"remote"}', 'emitTo main editor-saved {"tabId":"tab-1","side":"local"}']);
  });
});
