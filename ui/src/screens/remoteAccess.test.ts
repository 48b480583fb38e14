import { describe, expect, it } from "vitest";
import { addSharedFolder, cleanShareName, folderNameOf, remoteStatusLine } from "./remoteAccess";

describe("remote access settings", () => {
  it("drops slashes, backslashes and colons from names", () => {
    expect(cleanShareName("a/b\\c:d")).toBe("abcd");
  });

  it("names a folder after its last component", () => {
    expect(folderNameOf("/home/ann/Photos/")).toBe("Photos");
    expect(folderNameOf("C:\\Users\\ann\\Work")).toBe("Work");
    expect(folderNameOf("/")).toBe("/");
  });

  it("adds folders with free names, switches on, and ignores one listed already", () => {
    let v = addSharedFolder({ enabled: false, folders: [] }, "/mnt/a/Photos")!;
    expect(v).toEqual({ enabled: true, folders: [{ name: "Photos", path: "/mnt/a/Photos", readOnly: false }] });
    v = addSharedFolder(v, "/mnt/b/Photos")!;
    v = addSharedFolder(v, "/mnt/c/Photos")!;
    expect(v.folders.map((f) => f.name)).toEqual(["Photos", "Photos 2", "Photos 3"]);
    expect(addSharedFolder(v, "/mnt/b/Photos")).toBeNull();
  });

  it("says what the status is, or that a save is needed", () => {
    expect(remoteStatusLine(null, false)).toBeNull();
    expect(remoteStatusLine({ state: "on", folders: 2 }, true)).toEqual({ text: "Save to apply your changes.", tone: "plain" });
    expect(remoteStatusLine({ state: "on", folders: 1 }, false)?.text).toBe(
      "On: your other devices can open this folder while this computer is on.",
    );
    expect(remoteStatusLine({ state: "on", folders: 3 }, false)).toEqual({
      text: "On: your other devices can open these 3 folders while this computer is on.",
      tone: "success",
    });
    expect(remoteStatusLine({ state: "connecting" }, false)?.text).toBe("Connecting to the server…");
    expect(remoteStatusLine({ state: "problem", message: "The server stopped answering." }, false)).toEqual({
      text: "The server stopped answering. Trying again shortly.",
      tone: "warning",
    });
    expect(remoteStatusLine({ state: "off", reason: "Remote access is off." }, false)?.text).toBe("Remote access is off.");
  });
});
