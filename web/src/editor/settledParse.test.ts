import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import { highlightTree } from "@lezer/highlight";
import type { Tree } from "@lezer/common";
import { deleteCharBackward, deleteCharForward, deleteLine, insertNewlineAndIndent } from "@codemirror/commands";
import { documentExtensions, noExtension } from "./extensions";
import { loadLanguageSupport } from "./languages";
import { settleDelay } from "./settledParse";
import { syntaxHighlightStyle } from "./theme";
import { publicSource } from "../testing/sources";

// A small generator, so that a seed gives the same run of edits everywhere.
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), s | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// What a user types at a random place: a new line, text that opens or closes strings, comments
// and brackets, Backspace, Delete, and a whole line deleted.
const edits = ["Enter", "{ x = 1; }", '"abc', "/* open ", " */", "// note", "f(a, [b", "'q", "Backspace", "Delete", "DeleteLine"];

function typeOne(view: EditorView, ch: string): void {
  view.dispatch(view.state.replaceSelection(ch), { userEvent: "input.type" });
}

/**
 * Makes `count` seeded edits, each at a random place of the text as it is then: of lines
 * `first`..`last` when given, else of the whole text.
 */
function editAtRandom(view: EditorView, seed: number, count: number, band?: [number, number]): void {
  const next = random(seed);
  for (let i = 0; i < count; i++) {
    const doc = view.state.doc;
    const [first, last] = band ?? [1, doc.lines];
    const line = doc.line(Math.min(first + Math.floor(next() * (last - first + 1)), doc.lines));
    view.dispatch({ selection: { anchor: line.from + Math.floor(next() * (line.length + 1)) } });
    const edit = edits[Math.floor(next() * edits.length)];
    if (edit === "Enter") insertNewlineAndIndent(view);
    else if (edit === "Backspace") deleteCharBackward(view);
    else if (edit === "Delete") deleteCharForward(view);
    else if (edit === "DeleteLine") deleteLine(view);
    else for (const ch of edit) typeOne(view, ch);
  }
}

/** Each line's highlighted ranges and their classes, from line start. */
function colours(tree: Tree, state: EditorState): string[] {
  const lines: string[][] = Array.from({ length: state.doc.lines }, () => []);
  highlightTree(tree, syntaxHighlightStyle, (from, to, cls) => {
    for (let pos = from; pos < to; ) {
      const line = state.doc.lineAt(pos);
      const end = Math.min(to, line.to);
      if (end > pos) lines[line.number - 1].push(`${pos - line.from}-${end - line.from} ${cls}`);
      pos = line.to + 1;
    }
  });
  return lines.map((l) => l.join(", "));
}

/** The numbers of the lines whose colours in `view` are not those of its text opened fresh. */
async function linesUnlikeFresh(view: EditorView, language: string): Promise<number[]> {
  const fresh = await openCode(view.state.doc.toString(), language);
  pause();
  const want = colours(syntaxTree(fresh.state), fresh.state);
  const got = colours(syntaxTree(view.state), view.state);
  return want.flatMap((w, i) => (got[i] === w ? [] : [i + 1]));
}

const views: EditorView[] = [];
beforeEach(() => void vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] }));
afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
  vi.useRealTimers();
});

/** A code document of `text` shown as the page shows one loaded whole. */
async function openCode(text: string, language: string): Promise<EditorView> {
  const support = (await loadLanguageSupport(language))!;
  const state = EditorState.create({
    doc: text,
    extensions: documentExtensions(
      { mode: "code", degraded: false, preview: false, readOnly: false, languageSupport: support },
      { wrap: noExtension, ruler: noExtension },
      { value: 0 },
      () => {},
    ),
  });
  const view = new EditorView({ state, parent: document.body });
  views.push(view);
  return view;
}

/** Lets the background parse and the parse after a pause run, as a pause in typing would. */
function pause(): void {
  vi.advanceTimersByTime(settleDelay + 5000);
}

describe("colours after a run of edits are those of the same text opened fresh", () => {
  // Seeded runs whose incremental parse ended with other colours than a fresh parse of the same
  // text: lines below an opened comment or string kept their code colours, or lost them.
  const runs: [string, string, number][] = [
    ["lparser.c", "C", 1],
    ["lparser.c", "C", 8],
    ["response.js", "JavaScript", 5],
    ["response.js", "JavaScript", 12],
    ["options.py", "Python", 3],
    ["options.py", "Python", 7],
    ["build.yml", "YAML", 1],
    ["build.yml", "YAML", 2],
    ["command.go", "Go", 4],
    ["command.go", "Go", 5],
  ];
  it.each(runs)("%s (%s), seed %i", async (name, language, seed) => {
    const view = await openCode(publicSource(name), language);
    editAtRandom(view, seed, 60);
    pause();
    expect(await linesUnlikeFresh(view, language)).toEqual([]);
  });
});

describe("the parse after a pause", () => {
  it("drops a parse begun before the last edit, which would put back the colours of an older text", async () => {
    // Real time: the fresh parse of this text takes many slices, and the edit lands between them.
    vi.useRealTimers();
    const view = await openCode(publicSource("options.py"), "Python");
    const at = view.state.doc.line(300).from;
    view.dispatch({ selection: { anchor: at } });
    typeOne(view, "'");
    await new Promise((resolve) => setTimeout(resolve, settleDelay + 30));
    // Closes the string the first edit opened: every line below it goes back to its colours.
    typeOne(view, "'");
    const fresh = await openCode(view.state.doc.toString(), "Python");
    const settled = async () => {
      for (let i = 0; i < 200; i++) {
        await new Promise((resolve) => setTimeout(resolve, 50));
        const want = colours(syntaxTree(fresh.state), fresh.state).join("\n");
        if (syntaxTree(fresh.state).length === fresh.state.doc.length && colours(syntaxTree(view.state), view.state).join("\n") === want)
          return true;
      }
      return false;
    };
    expect(await settled()).toBe(true);
  });
});
