import { describe, expect, it } from "vitest";

import { hoverBox, isPreviewable, mediaKey, mediaKind, schemeUrl, viewerItems } from "./media";

describe("media", () => {
  it("kinds by extension", () => {
    expect(mediaKind("CLIP.MOV")).toBe("video");
    expect(mediaKind("photo")).toBeNull();
    expect(mediaKind("a.flac")).toBe("audio");
    expect(mediaKind("x.SVG")).toBe("image");
    expect(isPreviewable({ name: "a.png", kind: "dir" })).toBe(false);
  });
  it("keys and scheme addresses", () => {
    expect(mediaKey({ sessionId: null, path: "/h/a.png" })).toBe("|/h/a.png");
    expect(schemeUrl("s|/a b.png")).toBe("zavmedia:///s%7C%2Fa%20b.png");
  });
  it("items of a pane", () => {
    const shown = ["a.png", "notes.txt", "b.jpg", "c.gif", "d.txt"].map((name) => ({ name, path: `/p/${name}`, kind: "file", size: 1 }));
    const { items, index } = viewerItems(shown, "/p/b.jpg", "s1");
    expect(items.map((i) => i.name)).toEqual(["a.png", "b.jpg", "c.gif"]);
    expect(index).toBe(1);
    expect(items[0].sessionId).toBe("s1");
    expect(viewerItems(shown, "/p/none", null).index).toBe(0);
  });
});

describe("hover box", () => {
  it("right of the pointer, else left; kept inside vertically", () => {
    expect(hoverBox(100, 300, 1280, 800)).toEqual({ left: 124, top: 180 });
    expect(hoverBox(1000, 300, 1280, 800)).toEqual({ left: 656, top: 180 });
    expect(hoverBox(200, 50, 400, 800)).toEqual({ left: 8, top: 8 });
    expect(hoverBox(100, 790, 1280, 800)).toEqual({ left: 124, top: 552 });
  });
});
