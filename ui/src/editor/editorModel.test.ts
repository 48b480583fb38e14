import { describe, expect, it } from "vitest";
import {
  cycleTab,
  liveAddress,
  previewBase,
  reviewOf,
  selectAfterClose,
  selectedKey,
  tabKey,
  takeTargets,
  unsavedQuestion,
  utf8Length,
  windowTitle,
  type EditorTarget,
} from "./editorModel";

const lines = (n: number, f: (i: number) => string = (i) => `l${i}`) => Array.from({ length: n }, (_, i) => f(i + 1)).join("\n");

describe("the review's rows (3 lines of context)", () => {
  const cases: { name: string; loaded: string; edited: string; rows: string[]; added: number; deleted: number }[] = [
    { name: "nothing changed", loaded: "a\nb", edited: "a\nb", rows: [], added: 0, deleted: 0 },
    { name: "a replaced line: the addition first", loaded: "a\nb\nc", edited: "a\nx\nc", rows: ["  a", "+ x", "- b", "  c"], added: 1, deleted: 1 },
    // LCS 1 either way: the walk takes the addition on the tie, so "b" is added before "a" stays.
    { name: "two lines swapped", loaded: "a\nb", edited: "b\na", rows: ["+ b", "  a", "- b"], added: 1, deleted: 1 },
    { name: "a line appended", loaded: "a", edited: "a\nb", rows: ["  a", "+ b"], added: 1, deleted: 0 },
    { name: "a line removed", loaded: "a\nb\nc", edited: "a\nc", rows: ["  a", "- b", "  c"], added: 0, deleted: 1 },
    { name: "empty to text", loaded: "", edited: "x", rows: ["+ x", "- "], added: 1, deleted: 1 },
    {
      name: "far lines fold into gaps, one at the end only after a shown row",
      loaded: lines(10),
      edited: lines(10, (i) => (i === 6 ? "X" : `l${i}`)),
      rows: ["⋯ 2 unchanged lines", "  l3", "  l4", "  l5", "+ X", "- l6", "  l7", "  l8", "  l9", "⋯ 1 unchanged line"],
      added: 1,
      deleted: 1,
    },
    {
      name: "two changes 7 lines apart share their context",
      loaded: lines(9),
      edited: lines(9, (i) => (i === 1 || i === 9 ? `${i}!` : `l${i}`)),
      rows: ["+ 1!", "- l1", "  l2", "  l3", "  l4", "⋯ 1 unchanged line", "  l6", "  l7", "  l8", "+ 9!", "- l9"],
      added: 2,
      deleted: 2,
    },
    {
      name: "a tie inside a longer middle keeps preferring the addition",
      loaded: "p\na\nb\nc\nq",
      edited: "p\nc\nb\na\nq",
      rows: ["  p", "+ c", "+ b", "  a", "- b", "- c", "  q"],
      added: 2,
      deleted: 2,
    },
  ];
  for (const c of cases)
    it(c.name, () => {
      const review = reviewOf(c.loaded, c.edited);
      expect(review.lines).toEqual(c.rows);
      expect([review.added, review.deleted]).toEqual([c.added, c.deleted]);
      expect(review.more).toBe(0);
    });

  it("shows the first 5,000 rows and counts the rest", () => {
    const review = reviewOf("", lines(6000));
    expect(review.lines).toHaveLength(5000);
    expect(review.more).toBe(1001); // 6,000 additions and the deleted empty line
    expect(review.added).toBe(6000);
  });

  it("past 4,000,000 compared pairs lists every old line deleted after every new line added", () => {
    const review = reviewOf(lines(2001, (i) => `o${i}`), lines(2001, (i) => `n${i}`));
    expect(review.lines[0]).toBe("- o1");
    expect(review.lines[2001]).toBe("+ n1");
  });
});

const target = (over: Partial<EditorTarget>): EditorTarget => ({
  side: "remote",
  sessionId: "s1",
  path: "/var/www/a.html",
  name: "a.html",
  location: "Site",
  tabId: "t1",
  webUrl: null,
  webRoot: null,
  ...over,
});

describe("the live page address", () => {
  const cases: [Partial<EditorTarget>, string | null][] = [
    [{ webUrl: "https://example.com/", webRoot: "/var/www", path: "/var/www/dir/a b.html" }, "https://example.com/dir/a%20b.html"],
    [{ webUrl: "  HTTP://example.com///  ", webRoot: " /var/www/ ", path: "/var/www" }, "HTTP://example.com/"],
    [{ webUrl: "https://example.com", webRoot: "/var/www", path: "/var/wwwx/a.html" }, null],
    [{ webUrl: "https://example.com", webRoot: "/", path: "/any/ü.html" }, "https://example.com/any/%C3%BC.html"],
    [{ webUrl: "https://example.com", webRoot: null, path: "/x#?.html" }, "https://example.com/x%23%3F.html"],
    [{ webUrl: "ftp://example.com", webRoot: null }, null],
    [{ webUrl: null }, null],
    [{ side: "local", sessionId: null, webUrl: "https://example.com" }, null],
  ];
  for (const [over, want] of cases)
    it(`${over.webUrl} ${over.webRoot} ${over.path}`, () => expect(liveAddress(target(over))).toBe(want));

  it("the preview's base is the address up to its last slash", () => {
    expect(previewBase("https://example.com/dir/a.html")).toBe("https://example.com/dir/");
    expect(previewBase(null)).toBeNull();
  });
});

describe("tabs", () => {
  const a = target({ path: "/a" });
  const b = target({ path: "/b" });
  const aOther = target({ path: "/a", sessionId: "s2" });

  it("the same file opens once; another session's same path is another tab; the last of a batch is selected", () => {
    const first = takeTargets([], [a, b]);
    expect(first.tabs.map(tabKey)).toEqual(["remote:s1:/a", "remote:s1:/b"]);
    expect(first.selected).toBe("remote:s1:/b");
    const again = takeTargets(first.tabs, [a]);
    expect(again.tabs).toHaveLength(2);
    expect(again.selected).toBe("remote:s1:/a");
    expect(takeTargets(again.tabs, [aOther]).tabs.map(tabKey)).toEqual(["remote:s1:/a", "remote:s1:/b", "remote:s2:/a"]);
    expect(takeTargets(again.tabs, []).selected).toBeNull();
    expect(tabKey(target({ side: "local", sessionId: null, path: "/x" }))).toBe("local::/x");
  });

  it("cycles with Ctrl+Tab only with more than one tab, and closing picks the neighbour", () => {
    expect(cycleTab(["x"], "x", false)).toBe("x");
    expect(cycleTab(["x", "y", "z"], "x", false)).toBe("y");
    expect(cycleTab(["x", "y", "z"], "z", false)).toBe("x");
    expect(cycleTab(["x", "y", "z"], "x", true)).toBe("z");
    expect(selectAfterClose(["x", "y", "z"], "y", "y")).toBe("z");
    expect(selectAfterClose(["x", "y", "z"], "z", "z")).toBe("y");
    expect(selectAfterClose(["x", "y", "z"], "x", "z")).toBe("z");
    expect(selectedKey(["x", "y"], "gone")).toBe("y");
    expect(selectedKey([], null)).toBeNull();
  });

  it("titles and the unsaved question", () => {
    expect(windowTitle(null, false)).toBe("ZAV Courier Editor");
    expect(windowTitle("a.txt", true)).toBe("a.txt • – ZAV Courier Editor");
    expect(windowTitle("a.txt", false)).toBe("a.txt – ZAV Courier Editor");
    expect(unsavedQuestion([])).toBeNull();
    expect(unsavedQuestion(["a.txt"])).toBe("a.txt has unsaved changes. Close without saving?");
    expect(unsavedQuestion(["a.txt", "b.txt"])).toBe("2 files have unsaved changes:\na.txt, b.txt\n\nClose without saving them?");
  });

  it("counts UTF-8 bytes", () => {
    expect(utf8Length("aé€😀")).toBe(1 + 2 + 3 + 4);
  });
});
