import { describe, expect, it } from "vitest";
import { sharedTarget } from "./ShareUploadDialog";

describe("shared-file targets", () => {
  it.each([
    ["", "/home/me/a.txt", "/a.txt"],
    ["  ", "/home/me/a.txt", "/a.txt"],
    ["/", "/x/b c.pdf", "/b c.pdf"],
    ["/srv/in", "/x/a.txt", "/srv/in/a.txt"],
    ["/srv/in/", "/x/a.txt", "/srv/in/a.txt"],
  ])("folder %j and %j go to %j", (folder, path, target) => expect(sharedTarget(folder, path)).toBe(target));
});
