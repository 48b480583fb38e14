// The page's source rules, checked over every source file: screens reach the back end only through
// the store (whose back end is the typed `api`), never through the bridge; text is never inserted
// as HTML.
/// <reference types="node" />
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SRC = dirname(fileURLToPath(import.meta.url));

// The modules that may import the bridge: the typed api over it, and its own tests.
const BRIDGE_USERS = new Set(["api.ts", "bridge.test.ts"]);
// The module that may hold the `api` object itself: the main window's store is made over it (other
// modules import only its types).
const API_USERS = new Set(["screens/useApp.ts"]);
const usesApi = (file: string) => /import\s*\{[^}]*(?<!type\s)\bapi\b[^}]*\}\s*from\s*["'][./]*api["']/.test(readFileSync(join(SRC, file), "utf8"));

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

  it("reach the api object only from the store's making", () => {
    const offenders = sources(SRC).filter((file) => !file.endsWith(".test.ts") && !API_USERS.has(file) && usesApi(file));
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
    expect(usesApi("screens/useApp.ts")).toBe(true);
    expect(usesApi("store/backend.ts")).toBe(false);
  });
});
