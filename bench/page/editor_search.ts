// The editor's own search on a large whole text, timed in Node on the page's functions themselves:
// what a key typed with the find panel open costs the search (the highlight of the visible lines
// in the new version of the text), a scroll (the highlight of a new visible range), Find Next and
// Find Previous from the middle of the text (again, and just after a key typed). Each figure is the median of several runs, in ms.
//
// Beside it, in the same run, the editor library's own search of the same text (the chunked
// cursors the page ran before it searched the text as the file holds it) is the baseline.
//
// Run from web/: npx vite-node ../bench/page/editor_search.ts [-- LABEL=SRC_DIR ...], where each
// SRC_DIR is a web/src of another version to time too (its node_modules this one's).
// QUORLIX_BENCH_EDITOR_SEARCH_MB sets the text's size (50 by default).
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const web = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "web");
const { EditorState } = await import(join(web, "node_modules/@codemirror/state/dist/index.js"));
const { search, SearchQuery } = await import(join(web, "node_modules/@codemirror/search/dist/index.js"));

const megabytes = Number(process.env.QUORLIX_BENCH_EDITOR_SEARCH_MB ?? "50");
const line = (n: number) => `${String(n).padStart(10, "0")} a generated log line, padded so that lines are about a hundred bytes long.......`;

function text(): string {
  const lines: string[] = [];
  let size = 0;
  for (let n = 0; size < megabytes * 1024 * 1024; n++) {
    // One line near the start holds the rare word: Find Next from the middle wraps to find it.
    const l = n === 100 ? `${line(n)} needle` : line(n);
    lines.push(l);
    size += l.length + 1;
  }
  return lines.join("\n");
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return Math.round(sorted[sorted.length >> 1] * 100) / 100;
}

function time(run: () => void): number {
  const t0 = performance.now();
  run();
  return performance.now() - t0;
}

// Literal words, and a regular expression of the rare one.
const queries: Record<string, { search: string; regexp: boolean }> = {
  rare: { search: "needle", regexp: false },
  common: { search: "generated", regexp: false },
  rare_regexp: { search: "ne+dle", regexp: true },
};
const doc = text();
const args = ["page=" + join(web, "src"), "library=", ...process.argv.slice(2).filter((a) => a.includes("="))];
const results: Record<string, unknown> = { bytes: doc.length, lines: doc.split("\n").length };

/** The library's own search, as a module of the page's shape: its queries run over the editor's text. */
const library = {
  pageSearch: () => [],
  PageSearchQuery: SearchQuery,
};

for (const arg of args) {
  const [label, src] = arg.split("=");
  const module = src ? await import(join(src, "search/index.ts")).catch(() => import(join(src, "editor/pageSearch.ts"))) : library;
  for (const [breakName, lineBreak] of [
    ["LF", "\n"],
    ["CRLF", "\r\n"],
  ] as const) {
    const extensions = [search(), module.pageSearch()];
    // A version without the line break runs the search over the editor's own text (LF).
    if (module.searchLineBreak) extensions.push(module.searchLineBreak.of(lineBreak));
    const start = EditorState.create({ doc, extensions });
    const middle = start.doc.line(start.doc.lines >> 1).from;
    const screen = 6000;
    for (const [queryName, { search: word, regexp }] of Object.entries(queries)) {
      const query = new module.PageSearchQuery({ search: word, regexp, caseSensitive: true }).create();
      let found = 0;
      const add = () => found++;
      // Typing: each key makes a new version, whose visible lines are highlighted anew.
      let state = start;
      const keys: number[] = [];
      for (let i = 0; i < 12; i++) {
        state = state.update({ changes: { from: middle + i, insert: "x" } }).state;
        keys.push(time(() => query.highlight(state, middle, middle + screen, add)));
      }
      // Scrolling: the same version, a new visible range each time.
      const scrolls: number[] = [];
      for (let i = 1; i <= 12; i++) scrolls.push(time(() => query.highlight(state, middle + i * screen, middle + (i + 1) * screen, add)));
      const next: number[] = [];
      const prev: number[] = [];
      for (let i = 0; i < 3; i++) {
        const at = middle + i * 1000;
        next.push(time(() => query.nextMatch(state, at, at)));
        prev.push(time(() => query.prevMatch(state, at, at)));
      }
      // The first Find Next and Find Previous after a key typed: a new version of the text.
      const nextAfterKey: number[] = [];
      const prevAfterKey: number[] = [];
      for (let i = 0; i < 3; i++) {
        state = state.update({ changes: { from: middle, insert: "x" } }).state;
        nextAfterKey.push(time(() => query.nextMatch(state, middle, middle)));
        state = state.update({ changes: { from: middle, insert: "x" } }).state;
        prevAfterKey.push(time(() => query.prevMatch(state, middle, middle)));
      }
      results[`${label} ${breakName} ${queryName}`] = {
        keystroke_highlight_ms: median(keys.slice(2)),
        scroll_highlight_ms: median(scrolls.slice(2)),
        find_next_ms: median(next),
        find_previous_ms: median(prev),
        find_next_after_key_ms: median(nextAfterKey),
        find_previous_after_key_ms: median(prevAfterKey),
      };
    }
  }
}
console.log(JSON.stringify({ editor_search: results }, null, 2));
