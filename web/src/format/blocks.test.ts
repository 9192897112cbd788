// The four inline buttons where a README holds code, HTML, comments and tables, on the READMEs'
// own lines: what lies inside fenced or indented code, an HTML block or a comment is never given
// markers, a selection reaching out of one formats only the text beside it, Code turns a code
// block back into text only when the selection holds all of it, and a table is taken whole or
// left as it is.
import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { history, undo, undoDepth } from "@codemirror/commands";
import { markdownSupport } from "../editor/extensions";
import { corpus } from "../testing/corpus";
import { read, readLines } from "../testing/markdownReading";
import { applyFormatting } from "./apply";
import { formattingEdit } from "./edit";
import { applyEdit, show } from "./markedText";

const buttons = ["bold", "italic", "strikethrough", "code"] as const;
const bat = "sharkdp-bat-readme.md";
const ytdlp = "yt-dlp-yt-dlp-readme.md";
const ohmyzsh = "ohmyzsh-ohmyzsh-readme.md";
const comment = "* be from somewhat official sources\n\n-->\n\n";
const badge = "https://repology.org/badge/vertical-allrepos/bat-cat.svg?columns=3&exclude_unsupported=1)](https://repology.org/project/bat-cat/versions";

/** The document with the selection that `context` marks with « and » (its text, unmarked, occurs once). */
function selectIn(doc: string, context: string): { text: string; from: number; to: number } {
  const text = corpus[doc];
  const plain = context.replace(/[«»]/g, "");
  const at = text.indexOf(plain);
  if (at < 0 || text.indexOf(plain, at + 1) >= 0) throw new Error(`${JSON.stringify(plain)} is not once in ${doc}`);
  return { text, from: at + context.indexOf("«"), to: at + context.indexOf("»") - 1 };
}

function press(action: string, text: string, from: number, to: number): { text: string; from: number; to: number } {
  const edit = formattingEdit(action, text, from, to)!;
  return { text: applyEdit(text, edit), from: Math.min(edit.anchor, edit.head), to: Math.max(edit.anchor, edit.head) };
}

// [what, document, its text around the selection, after Bold, Italic, Strikethrough and Code;
// "=" where the press changes nothing].
const cases: [string, string, string, [string, string, string, string]][] = [
  ["a line inside a fenced block", bat, "```bash\n# Recursive clone to retrieve all submodules\n«git clone --recursive https://github.com/sharkdp/bat»\n", ["=", "=", "=", "="]],
  ["one letter inside a fenced block", bat, "bat --co«m»pletion <shell>", ["=", "=", "=", "="]],
  ["two of a fenced block's lines", bat, "# Build (debug version)\n«cd bat\ncargo build --bins»\n", ["=", "=", "=", "="]],
  ["the marks that open a comment", bat, "## Installation\n\n<!«--»\n", ["=", "=", "=", "="]],
  ["inside a comment", bat, "* be «for widely used» systems", ["=", "=", "=", "="]],
  [
    "from a comment into the link after it",
    bat,
    `* be from somewhat official «sources\n\n-->\n\n[![Packaging» status](${badge})`,
    [`${comment}**«[![Packaging status](${badge})»**`, `${comment}_«[![Packaging status](${badge})»_`, `${comment}~~«[![Packaging status](${badge})»~~`, "="],
  ],
  ["inside an HTML block", bat, "  A <i>cat(1)</i> «clone with syntax» highlighting", ["=", "=", "=", "="]],
  ["inside indented code", ytdlp, "    -h, --«help»                      Print this help text", ["=", "=", "=", "="]],
  ["from a heading into indented code", ytdlp, "## General «Options:\n    -h, --he»lp", ["## General **«Options:»**\n    -h, --help", "## General _«Options:»_\n    -h, --help", "## General ~~«Options:»~~\n    -h, --help", "## General `«Options:»`\n    -h, --help"]],
  ["inside a comment in a heading", ohmyzsh, "Clone The Repository <!-- om«it in» toc -->", ["=", "=", "=", "="]],
  [
    "from a heading's text into the comment after it",
    ohmyzsh,
    "Clone «The Repository <!-- omit» in toc -->",
    ["Clone **«The Repository»** <!-- omit in toc -->", "Clone _«The Repository»_ <!-- omit in toc -->", "Clone ~~«The Repository»~~ <!-- omit in toc -->", "Clone `«The Repository»` <!-- omit in toc -->"],
  ],
  [
    "from a table's delimiter row into its first row",
    bat,
    "|-------|«-------------|\n| `default` | Enables» the recommended",
    [
      "|-------|-------------|\n| **«`default`** | **Enables»** the recommended",
      "|-------|-------------|\n| _«`default`_ | _Enables»_ the recommended",
      "|-------|-------------|\n| ~~«`default`~~ | ~~Enables»~~ the recommended",
      "|-------|-------------|\n| `«default` | `Enables»` the recommended",
    ],
  ],
  [
    "from a paragraph into a table's header row",
    bat,
    "«The available individual components are:\n\n| Compo»nent | Description |",
    [
      "**«The available individual components are:**\n\n| **Compo»**nent | Description |",
      "_«The available individual components are:_\n\n| *Compo»*nent | Description |",
      "~~«The available individual components are:~~\n\n| ~~Compo»~~nent | Description |",
      "```\n«The available individual components are:»\n```\n\n| Component | Description |",
    ],
  ],
];

describe("the inline buttons by code, HTML, comments and tables of real READMEs", () => {
  const rows = cases.flatMap(([name, doc, before, afters]) => buttons.map((button, i) => [name, button, doc, before, afters[i]] as const));

  it.each(rows)("%s: %s", (_name, button, doc, before, after) => {
    const { text, from, to } = selectIn(doc, before);
    const first = press(button, text, from, to);
    const expected = after === "=" ? before : after;
    expect(show(first.text, first.from, first.to)).toContain(expected);
    expect(first.text).toBe(text.replace(before.replace(/[«»]/g, ""), expected.replace(/[«»]/g, "")));
  });

  it("in the editor, each press is one undo step and the undo gives the exact text back", () => {
    for (const [name, doc, before] of cases) {
      const { text, from, to } = selectIn(doc, before);
      const view = new EditorView({
        state: EditorState.create({ doc: text, selection: { anchor: from, head: to }, extensions: [markdownSupport(), history()] }),
      });
      try {
        for (const button of buttons) {
          const expected = press(button, text, from, to);
          view.dispatch({ selection: { anchor: from, head: to } });
          applyFormatting(view, button);
          const main = view.state.selection.main;
          expect(show(view.state.doc.toString(), main.from, main.to), `${button}: ${name}`).toBe(show(expected.text, expected.from, expected.to));
          expect(undoDepth(view.state)).toBe(expected.text === text ? 0 : 1);
          undo(view);
          expect(view.state.doc.toString()).toBe(text);
        }
      } finally {
        view.destroy();
      }
    }
  });
});

describe("Code on a whole code block", () => {
  // [what, document, the block's lines with the selection, the lines after Code].
  const blocks: [string, string, string, string][] = [
    ["a fenced block's lines", bat, "```bash\n«bat --completion <shell>\n# see --help for supported shells»\n```\n", "«bat --completion <shell>\n# see --help for supported shells\n»"],
    ["a fenced block with its fences", bat, "«```bash\nbat --completion <shell>\n# see --help for supported shells\n```»\n", "«bat --completion <shell>\n# see --help for supported shells\n»"],
    ["an indented block of one line", ytdlp, "-->\n    «yt-dlp [OPTIONS] [--] URL [URL...]»\n", "-->\n«yt-dlp [OPTIONS] [--] URL [URL...]\n»"],
  ];

  it.each(blocks)("%s turns back into text, and a second press makes it a block again", (_name, doc, before, after) => {
    const { text, from, to } = selectIn(doc, before);
    const first = press("code", text, from, to);
    expect(show(first.text, first.from, first.to)).toContain(after);
    const second = press("code", first.text, first.from, first.to);
    const content = text.slice(from, to).replace(/^```\w*\n|\n```$/g, "");
    const pre = read(second.text).filter((b) => b.path === "pre" && b.chars.map((c) => c.ch).join("") === content + "\n");
    expect(pre).toHaveLength(1);
    expect(read(second.text).length).toBe(read(text).length);
  });
});

describe("Code over lines of list items", () => {
  // [what, document, first line, lines]: the lines selected whole, as Shift+Down selects them.
  const items: [string, string, number, number][] = [
    ["a line that lazily continues an item", "jlevy-the-art-of-command-line-ru.md", 183, 1],
    ["two items, the second with a lazy line after the selection", "jlevy-the-art-of-command-line-ja.md", 341, 3],
    ["an item whose marker a tab follows", "open-guides-og-aws-readme.md", 2381, 1],
    ["an item nested in two others", "rust-lang-rfcs-3392-leadership-council.md", 420, 1],
  ];

  it.each(items)("%s: the block stays in its item, and the lines around it keep their blocks", (_name, doc, line, count) => {
    const text = corpus[doc];
    const starts = [0, ...[...text.matchAll(/\n/g)].map((m) => m.index + 1)];
    const first = press("code", text, starts[line - 1], starts[line - 1 + count]);
    const [before, after] = [readLines(text).kinds, readLines(first.text).kinds];
    // The selected text was a paragraph of the item, and is now a block in the same item.
    const path = before[line - 1].replace(/>p$/, ">pre");
    expect(path).toMatch(/li>pre$/);
    const added = after.length - before.length;
    for (let i = line - 6; i < line - 1; i++) expect(after[i], `line ${i + 1}`).toBe(before[i]);
    for (let i = line - 1 + count; i < line + count + 5; i++) expect(after[i + added], `line ${i + 1}`).toBe(before[i]);
    const selected = first.text.slice(first.from, first.to).split("\n");
    const firstSelected = lineOfText(first.text, first.from);
    selected.forEach((l, i) => {
      if (l.trim() !== "") expect(after[firstSelected + i], l).toBe(path);
    });
  });
});

function lineOfText(text: string, pos: number): number {
  return text.slice(0, pos).split("\n").length - 1;
}

describe("a cursor where markers would be text as typed", () => {
  // [what, document, its text around the cursor].
  const cursors: [string, string, string][] = [
    ["in a fenced block's line", bat, "git clone --recursive‸ https://github.com/sharkdp/bat"],
    ["at the end of a fenced block's closing fence", bat, "# see --help for supported shells\n```‸\n"],
    ["in a comment", bat, "* be non-‸obvious"],
    ["in indented code", ytdlp, "    -h, --he‸lp"],
    ["in inline code", bat, "Use `bat --list-th‸emes` to get a list"],
    ["in a comment in a heading", ohmyzsh, "Clone The Repository <!-- omit ‸in toc -->"],
  ];

  it.each(cursors)("%s: no button changes anything", (_name, doc, context) => {
    const text = corpus[doc];
    const plain = context.replace("‸", "");
    const at = text.indexOf(plain);
    expect(at >= 0 && text.indexOf(plain, at + 1) < 0, `${JSON.stringify(plain)} once in ${doc}`).toBe(true);
    const pos = at + context.indexOf("‸");
    for (const button of buttons) expect(formattingEdit(button, text, pos, pos)!.edits, button).toEqual([]);
  });
});
