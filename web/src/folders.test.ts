// The page's folders are its modules: each shows itself to the others through its index.ts, and
// the imports between folders run one way, with no cycle.
import { describe, expect, it } from "vitest";

const sources = import.meta.glob<string>(["./**/*.ts", "./**/*.tsx", "!./**/*.test.ts", "!./**/*.test.tsx", "!./testing/**"], {
  query: "?raw",
  import: "default",
  eager: true,
});
const indexes = new Set(Object.keys(import.meta.glob("./**/index.ts")).map((p) => p.slice(0, -"/index.ts".length)));

/** `./a/b/../c` → `./a/c`. */
function normalize(path: string): string {
  const out: string[] = [];
  for (const part of path.split("/")) {
    if (part === "..") out.pop();
    else if (part !== "." && part !== "") out.push(part);
  }
  return `./${out.join("/")}`;
}

const topFolder = (path: string) => path.split("/")[1];

// Test support is not part of the page; fixtures beside the tests reach it directly.
const testSupport = "testing";
// The image source takes the bridge module directly; listed here until it imports `../../native`.
interface Import {
  from: string;
  target: string;
}

function crossFolderImports(): Import[] {
  const found: Import[] = [];
  for (const [file, text] of Object.entries(sources)) {
    const dir = file.slice(0, file.lastIndexOf("/"));
    for (const m of text.matchAll(/(?:from|import)\s*\(?\s*"(\.{1,2}\/[^"]*)"/g)) {
      const target = normalize(`${dir}/${m[1]}`);
      if (topFolder(target) !== topFolder(file) && topFolder(target) !== testSupport) found.push({ from: file, target });
    }
  }
  return found;
}

describe("page folders", () => {
  it("are reached from other folders only through their index.ts", () => {
    const bypassing = crossFolderImports()
      .filter((i) => !indexes.has(i.target))
      .map((i) => `${i.from} imports ${i.target}`);
    expect(bypassing).toEqual([]);
  });

  it("import each other without a cycle", () => {
    const edges = new Map<string, Set<string>>();
    for (const { from, target } of crossFolderImports()) {
      const set = edges.get(topFolder(from)) ?? new Set<string>();
      set.add(topFolder(target));
      edges.set(topFolder(from), set);
    }
    const cycles: string[] = [];
    const walk = (folder: string, path: string[]) => {
      for (const next of edges.get(folder) ?? []) {
        if (path.includes(next)) cycles.push([...path.slice(path.indexOf(next)), next].join(" → "));
        else walk(next, [...path, next]);
      }
    };
    for (const folder of edges.keys()) walk(folder, [folder]);
    expect([...new Set(cycles)]).toEqual([]);
  });
});
