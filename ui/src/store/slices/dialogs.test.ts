import { describe, expect, it } from "vitest";
import { s } from "../testStore";

describe("dialogs", () => {
  it("answer once; a replaced or closed dialog answers null", async () => {
    const first = s().showDialog({ kind: "confirm", title: "one" });
    const second = s().showDialog({ kind: "prompt", title: "two" });
    expect(await first).toBeNull();
    s().dialog!.resolve("typed");
    s().dialog!.resolve("again");
    s().closeDialog();
    expect(await second).toBe("typed");
    expect(s().dialog).toBeNull();
    const third = s().showDialog({ kind: "confirm" });
    s().closeDialog();
    expect(await third).toBeNull();
  });
});
