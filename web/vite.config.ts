import { defineConfig } from "vite";

// The page is served from the program's own scheme, so every reference is an absolute path
// into the compiled-in file table.
export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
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
    setupFiles: ["src/testing/setup.ts"],
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
