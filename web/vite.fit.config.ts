import { defineConfig } from "vite";

// The print fit (src/fit) is a script of its own, not part of the page: the program evaluates it
// in an export view's script world and then calls quorlixFit.fit() or quorlixFit.refit(). One
// file, unminified, for the engine the page targets.
export default defineConfig({
  publicDir: false,
  build: {
    outDir: process.env.QUORLIX_FIT_OUT ?? "dist-fit",
    emptyOutDir: true,
    target: "safari15",
    minify: false,
    lib: { entry: "src/fit/fit.ts", formats: ["iife"], name: "quorlixFit", fileName: () => "fit.js" },
  },
});
