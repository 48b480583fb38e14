import { describe, expect, it } from "vitest";
import { backend, s } from "../testStore";

describe("commands the store hands on as they are", () => {
  it("gives their answers and events back, and stops listening when asked", async () => {
    backend.chosenPath = "/home/u/share";
    expect(await s().openFileDialog({ title: "Pick" })).toBe("/home/u/share");
    expect(await s().terminalOpen("p", 80, 24, () => {})).toBe("t-1");
    let quits = 0;
    const stop = await s().onQuitRequested(() => quits++);
    (backend.handlers.get("app-quit-requested") as () => void)();
    stop();
    expect(quits).toBe(1);
    expect(backend.handlers.has("app-quit-requested")).toBe(false);
    expect(backend.calls).toEqual(["openFileDialog Pick", "terminalOpen p 80x24"]);
  });
});
