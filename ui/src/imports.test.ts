// The page's source rules, checked over every source file: screens reach the back end only through
// `api` (and the store), never through the bridge; text is never inserted as HTML.
/// <reference types="node" />
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SRC = dirname(fileURLToPath(import.meta.url));

// The modules that may import the bridge: the typed api over it, and its own tests.
const BRIDGE_USERS = new Set(["api.ts", "bridge.test.ts"]);

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name: string) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(name) ? [relative(SRC, path)] : [];
  });
}

function importsOf(file: string): string[] {
  const text = readFileSync(join(SRC, file), "utf8");
  return [...text.matchAll(/(?:import|export)[^'"]*?from\s*["']([^"']+)["']|import\s*\(\s*["']([^"']+)["']/g)].map(
    (m) => m[1] ?? m[2],
  );
}

describe("imports", () => {
  it("reach the bridge only from the typed api", () => {
    const offenders = sources(SRC).filter(
      (file) => !BRIDGE_USERS.has(file) && importsOf(file).some((source) => /(^|\/)bridge$/.test(source)),
    );
    expect(offenders).toEqual([]);
  });

  it("never hand server text to the page as HTML", () => {
    const offenders = sources(SRC).filter(
      (file) =>
        !file.endsWith(".test.ts") &&
        /dangerouslySetInnerHTML|\.innerHTML\s*=|\.outerHTML\s*=|insertAdjacentHTML|document\.write/.test(
          readFileSync(join(SRC, file), "utf8"),
        ),
    );
    expect(offenders).toEqual([]);
  });

  it("finds imports in the forms the page uses", () => {
    expect(importsOf("api.ts")).toContain("./bridge");
    expect(importsOf("App.tsx")).toContain("./api");
  });
});
