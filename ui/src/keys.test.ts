import { describe, expect, it } from "vitest";
import { shortcutText } from "./keys";

describe("shortcutText", () => {
  it.each<[string, boolean, string]>([
    ["S", false, "Ctrl+S"],
    ["Enter", false, "Ctrl+Enter"],
    ["S", true, "⌘S"],
  ])("%s (apple %s) is %s", (key, apple, text) => expect(shortcutText(key, apple)).toBe(text));
});
