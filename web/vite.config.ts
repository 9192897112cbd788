import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

// The program's version and its whole-load limit are set once, in CMake. The build passes them
// in the environment; a run of Vite or Vitest on its own reads them from the top CMakeLists.txt.
function fromCMake(): { version: string; wholeLoadLimit: string } {
  const path = fileURLToPath(new URL("../CMakeLists.txt", import.meta.url));
  const text = readFileSync(path, "utf8");
  const version = /^\s*project\s*\(\s*quorlix\s+VERSION\s+([0-9][0-9.]*)/m.exec(text)?.[1];
  const wholeLoadLimit = /^\s*set\s*\(\s*QUORLIX_WHOLE_LOAD_LIMIT\s+([0-9]+)\s*\)/m.exec(text)?.[1];
  if (!version || !wholeLoadLimit)
    throw new Error(`${path} does not set the project version and QUORLIX_WHOLE_LOAD_LIMIT where the page looks for them`);
  return { version, wholeLoadLimit };
}

function buildConstants(): Record<string, string> {
  let version = process.env.QUORLIX_VERSION;
  let wholeLoadLimit = process.env.QUORLIX_WHOLE_LOAD_LIMIT;
  if (!version || !wholeLoadLimit) ({ version, wholeLoadLimit } = fromCMake());
  if (!/^\d+(\.\d+)*$/.test(version)) throw new Error(`QUORLIX_VERSION is not a version: "${version}"`);
  if (!/^[1-9]\d*$/.test(wholeLoadLimit)) throw new Error(`QUORLIX_WHOLE_LOAD_LIMIT is not a byte count: "${wholeLoadLimit}"`);
  return {
    __QUORLIX_VERSION__: JSON.stringify(version),
    __QUORLIX_WHOLE_LOAD_LIMIT__: wholeLoadLimit,
  };
}

// The page is served from the program's own scheme, so every reference is an absolute path
// into the compiled-in file table.
export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
  define: buildConstants(),
  build: {
    outDir: process.env.QUORLIX_PAGE_OUT ?? "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "safari15",
    // The main script carries the editor and its built-in languages; the rest loads on demand.
    chunkSizeWarningLimit: 1024,
  },
  test: {
    environment: "jsdom",
    // One environment per worker, not one per file: making a fresh DOM and loading the modules again
    // for each of the files took half the suite's time. Each file installs its own fake host, and
    // the setup file clears the document and the timers after it (src/testing/setup.ts).
    isolate: false,
    setupFiles: ["src/testing/setup.ts"],
    // A deadline only a hang should reach: on a loaded machine a test that takes a second alone
    // can take ten, and that says nothing about the page.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
