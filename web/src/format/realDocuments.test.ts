// Bold, Italic, Strikethrough and Code from the editor on seeded selections of real READMEs: fenced
// and indented code in many languages, HTML blocks and comments, tables, nested lists and quotes.
// Each result is read back by a CommonMark reader other than the editor's, around the selection:
// every line outside the selected lines stays in the block it was in, the text of code, HTML and
// comments never changes (Code takes a code block whole or leaves it, and leaves a table or an
// HTML block it holds only in part as it was), the three emphasis buttons change no letter and no
// inline HTML, and one undo gives the exact text back.
import { describe, expect, it } from "vitest";
import { EditorState, type ChangeSet } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { history, undo } from "@codemirror/commands";
import { ensureSyntaxTree } from "@codemirror/language";
import { markdownSupport } from "../editor/extensions";
import { corpus } from "../testing/corpus";
import { letters, readLines, type WholeBlock } from "../testing/markdownReading";
import { applyFormatting } from "./apply";

const buttons = ["bold", "italic", "strikethrough", "code"] as const;

// Lines the editor's Markdown reader reads otherwise than CommonMark: wtfjs' 842 holds a link whose
// text holds "[,`PreferredType`]", which the editor takes for a link of its own (a reference
// without a definition), so the outer link is none to it and its target no place it keeps whole.
const readOtherwise: Record<string, number[]> = { "denysdovhan-wtfjs-hi.md": [842] };

/** The index of the line holding `pos`, from the lines' starts. */
function lineOf(starts: number[], pos: number): number {
  let [lo, hi] = [0, starts.length - 1];
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= pos) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** Presses each button on `count` seeded selections of the text; answers what went wrong. */
async function pressAll(name: string, count: number, seed: number): Promise<string[]> {
  const source = corpus[name];
  // The editor holds a line break as "\n", whatever the file has.
  const text = source.replace(/\r\n?/g, "\n");
  const starts = [0, ...[...text.matchAll(/\n/g)].map((m) => m.index + 1)];
  const { topLevel } = readLines(text);
  let changes: ChangeSet | null = null;
  const view = new EditorView({
    state: EditorState.create({
      doc: text,
      extensions: [markdownSupport(), history(), EditorView.updateListener.of((u) => void (u.docChanged && (changes = u.changes)))],
    }),
  });
  const original = view.state.doc;
  ensureSyntaxTree(view.state, text.length, 60_000);
  const random = (n: number) => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed % n;
  };
  const failures: string[] = [];
  try {
    for (let i = 0; i < count && failures.length < 20; i++) {
      // Now and then the test runner gets a turn: a minute without one, it takes the worker for hung.
      if (i % 25 === 0) await new Promise((resolve) => setTimeout(resolve, 0));
      let from = random(text.length);
      let to = Math.min(text.length, from + 1 + random(50));
      if (i % 4 === 0) {
        // Whole lines, as Shift+Down makes them.
        const first = random(starts.length - 1);
        [from, to] = [starts[first], starts[Math.min(starts.length - 1, first + 1 + random(4))]];
      } else if (i % 4 === 2) {
        // A word, as a double click makes it.
        while (from > 0 && /[\p{L}\p{N}_]/u.test(text[from - 1])) from--;
        to = from;
        while (to < text.length && /[\p{L}\p{N}_]/u.test(text[to])) to++;
        if (to === from) to = from + 1;
      }
      const first = lineOf(starts, from);
      const last = lineOf(starts, Math.max(from, to - 1));
      if (readOtherwise[name]?.some((line) => first < line && line <= last + 1)) continue;
      // The blocks around the selection: from the one it starts in to two blocks after it.
      const top = topLevel.filter((l) => l <= first).pop() ?? 0;
      const next = topLevel.findIndex((l) => l > last);
      const end = next < 0 || next + 2 >= topLevel.length ? starts.length : topLevel[next + 2];
      const [winFrom, winTo] = [starts[top], end < starts.length ? starts[end] : text.length];
      const before = text.slice(winFrom, winTo);
      const read = readLines(before);
      const holder = (line: number) => read.wholeBlocks.find((b) => b.from <= line && line <= b.to);
      const selected = (line: number) => first <= line + top && line + top <= last;
      const held = (b: WholeBlock) => selected(b.textFrom) && selected(Math.max(b.textFrom, b.textTo));
      for (const button of buttons) {
        changes = null;
        view.dispatch({ selection: { anchor: from, head: to } });
        applyFormatting(view, button);
        const what = `${button} on ${JSON.stringify(text.slice(from, to))} (line ${first + 1})`;
        const done = changes as ChangeSet | null;
        if (done) {
          const doc = view.state.doc;
          const [newFrom, newTo] = [done.mapPos(winFrom, -1), done.mapPos(winTo, 1)];
          const after = doc.sliceString(newFrom, newTo);
          const reread = readLines(after);
          const firstLine = doc.lineAt(newFrom).number;
          const lines = before.split("\n");
          const lineStarts = [0, ...[...before.matchAll(/\n/g)].map((m) => m.index + 1)];
          const newLines = after.split("\n");
          for (let line = 0; line < lines.length - 1; line++) {
            const block = holder(line);
            // Code may turn the selected lines into a block, or a code block it holds whole into text.
            const free = button === "code" ? !selected(line) && !(block?.kind === "pre" && held(block)) : true;
            // A table keeps its rows; code and HTML keep their text too.
            const leftAlone = block !== undefined && (button !== "code" || !held(block));
            if (!free && !leftAlone) continue;
            const literal = leftAlone && block.kind !== "table";
            const moved = doc.lineAt(done.mapPos(winFrom + lineStarts[line], 1)).number - firstLine;
            const was = `${read.kinds[line]} ${JSON.stringify(lines[line])}`;
            const now = `${reread.kinds[moved]} ${JSON.stringify(newLines[moved])}`;
            if (reread.kinds[moved] !== read.kinds[line] || (literal && newLines[moved] !== lines[line]))
              failures.push(`${what}: line ${top + line + 1} was ${was}, is ${now}`);
          }
          if (button !== "code" && JSON.stringify(letters(after)) !== JSON.stringify(letters(before))) failures.push(`${what}: letters\n${after}`);
          if (button !== "code" && reread.inlineHtml.sort().join("\n") !== read.inlineHtml.sort().join("\n")) failures.push(`${what}: inline HTML\n${after}`);
          undo(view);
        }
        if (!view.state.doc.eq(original)) return [...failures, `${what}: undo gave another text`];
      }
    }
  } finally {
    view.destroy();
  }
  return failures;
}

describe("the four buttons on seeded selections of real READMEs", () => {
  // 2,400 presses over a 940-line document take 15 s on a quiet machine and passed 60 s beside a
  // loaded suite; the limit only catches a hang.
  it("bat's README: 600 selections", { timeout: 240_000 }, async () => {
    expect(await pressAll("sharkdp-bat-readme.md", 600, 69)).toEqual([]);
  });

  const others = Object.keys(corpus).filter((name) => name !== "sharkdp-bat-readme.md");
  it.each(others)("%s", async (name) => {
    expect(await pressAll(name, 100, 71)).toEqual([]);
  });
});
