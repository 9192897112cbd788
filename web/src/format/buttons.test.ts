// The four inline buttons (Bold, Italic, Strikethrough, Code) over every kind of selection a
// README offers, each result read back by a CommonMark reader other than the editor's: no
// letter changed, no marker shown as text, no block changed, and a second press on the
// selection the first one left gives the text back.
import { describe, expect, it } from "vitest";
import { GFM, parser } from "@lezer/markdown";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { history, undo, undoDepth } from "@codemirror/commands";
import { markdownSupport } from "../editor/extensions";
import { letters, read, shown } from "../testing/markdownReading";
import { readme } from "../testing/readme";
import { formattingEdit } from "./edit";
import { applyFormatting } from "./apply";
import { applyEdit, parse, show } from "./markedText";

const editorReader = parser.configure(GFM);
const buttons = ["bold", "italic", "strikethrough", "code"] as const;
const tagOf: Record<string, string> = { bold: "b", italic: "i", strikethrough: "s", code: "code" };

/** The README with the selection that `context` marks with « and » (its text, unmarked, occurs once). */
function selectIn(context: string): { text: string; from: number; to: number } {
  const plain = context.replace(/[«»]/g, "");
  const at = readme.indexOf(plain);
  if (at < 0 || readme.indexOf(plain, at + 1) >= 0) throw new Error(`${JSON.stringify(plain)} is not once in the README`);
  return { text: readme, from: at + context.indexOf("«"), to: at + context.indexOf("»") - 1 };
}

function press(action: string, text: string, from: number, to: number): { text: string; from: number; to: number } {
  const edit = formattingEdit(action, text, from, to)!;
  for (let i = 1; i < edit.edits.length; i++) expect(edit.edits[i].from).toBeGreaterThanOrEqual(edit.edits[i - 1].to);
  return { text: applyEdit(text, edit), from: Math.min(edit.anchor, edit.head), to: Math.max(edit.anchor, edit.head) };
}

// [kind of selection, the README's text around it with the selection, after Bold, Italic,
// Strikethrough and Code, the buttons that make one span of the selection and a span it meets].
const cases: [string, string, [string, string, string, string], string[]?][] = [
  ["a space at the selection's edge", "A negative« n»umber", ["A negative **«n»**umber", "A negative *«n»*umber", "A negative ~~«n»~~umber", "A negative `«n»`umber"]],
  ["a word and the space after it", "like «-3 »is", ["like **«-3»** is", "like _«-3»_ is", "like ~~«-3»~~ is", "like `«-3»` is"]],
  ["inside inline code", "Run `e«xecu»te-silent`", ["Run **«`execute-silent`»**", "Run _«`execute-silent`»_", "Run ~~«`execute-silent`»~~", "Run `e`«xecu»`te-silent`"]],
  [
    "from inside inline code across another",
    "(`quorlix -«-man` or `man quorlix`) for th»e",
    [
      "(**«`quorlix --man` or `man quorlix`) for th»**e",
      "(*«`quorlix --man` or `man quorlix`) for th»*e",
      "(~~«`quorlix --man` or `man quorlix`) for th»~~e",
      "(`«quorlix --man or man quorlix) for th»`e",
    ],
    ["code"],
  ],
  ["from a link's text into its target", "[Licen«ce](LIC»ENCE.md)", ["**«[Licence](LICENCE.md)»**", "_«[Licence](LICENCE.md)»_", "~~«[Licence](LICENCE.md)»~~", "[Licen`«ce»`](LICENCE.md)"]],
  ["over a link and the text before it", "and «the [Licence](LICENCE.md)»", ["and **«the [Licence](LICENCE.md)»**", "and _«the [Licence](LICENCE.md)»_", "and ~~«the [Licence](LICENCE.md)»~~", "and `«the` [`Licence»`](LICENCE.md)"]],
  ["into an autolink", "Read <https://exam«ple.org/quorlix> and» the", ["Read **«<https://example.org/quorlix> and»** the", "Read _«<https://example.org/quorlix> and»_ the", "Read ~~«<https://example.org/quorlix> and»~~ the", "Read <https://example.org/quorlix> `«and»` the"]],
  ["a heading's mark taken in", "«### Fish shel»l", ["### **«Fish shel»**l", "### *«Fish shel»*l", "### ~~«Fish shel»~~l", "### `«Fish shel»`l"]],
  ["from inside a heading's mark", "##«# Reloading» the list", ["### **«Reloading»** the list", "### _«Reloading»_ the list", "### ~~«Reloading»~~ the list", "### `«Reloading»` the list"]],
  ["a list's mark taken in", "«- Fish» shell only", ["- **«Fish»** shell only", "- _«Fish»_ shell only", "- ~~«Fish»~~ shell only", "- `«Fish»` shell only"]],
  ["only a list's mark", "shell.\n«- »Zsh users", ["shell.\n«- »Zsh users", "shell.\n«- »Zsh users", "shell.\n«- »Zsh users", "shell.\n«- »Zsh users"]],
  ["a task's text from its box", "- «[ ] a task» with", ["- [ ] **«a task»** with", "- [ ] _«a task»_ with", "- [ ] ~~«a task»~~ with", "- [ ] `«a task»` with"]],
  ["across a line end", "Use «the following command:\n»", ["Use **«the following command:»**\n", "Use _«the following command:»_\n", "Use ~~«the following command:»~~\n", "Use `«the following command:»`\n"]],
  ["a setext heading with its underline", "«Vim plugin\n---------»-", ["**«Vim plugin»**\n----------", "_«Vim plugin»_\n----------", "~~«Vim plugin»~~\n----------", "`«Vim plugin»`\n----------"]],
  ["inside a bold span", "**bold «text»** in it", ["**bold** «text» in it", "**bold _«text»_** in it", "**bold ~~«text»~~** in it", "**bold `«text»`** in it"]],
  ["across a bold span's end", "**bo«ld text** in» it", ["**«bold text in»** it", "_«**bold text** in»_ it", "~~«**bold text** in»~~ it", "**bo`«ld text`** `in»` it"], ["bold"]],
  ["inside a table cell, across bold", "the **sel«ected** fi»les", ["the **«selected fi»**les", "the *«**selected** fi»*les", "the ~~«**selected** fi»~~les", "the **sel`«ected`** `fi»`les"], ["bold"]],
  ["inside a struck span", "~~struck «words»~~", ["~~struck **«words»**~~", "~~struck _«words»_~~", "~~struck~~ «words»", "~~struck `«words»`~~"]],
  ["into an escape", "\\*not emph«asis\\»*, 5", ["\\*not emph**«asis\\*»**, 5", "\\*not emph*«asis\\*»*, 5", "\\*not emph~~«asis\\*»~~, 5", "\\*not emph`«asis»`\\*, 5"]],
  ["into an entity", "5 &l«t; 6», and", ["5 **«&lt; 6»**, and", "5 _«&lt; 6»_, and", "5 ~~«&lt; 6»~~, and", "5 &lt; `«6»`, and"]],
  ["from an image's text into its target", "![Quorlix «logo](docs/lo»go.png) shows", ["**«![Quorlix logo](docs/logo.png)»** shows", "_«![Quorlix logo](docs/logo.png)»_ shows", "~~«![Quorlix logo](docs/logo.png)»~~ shows", "![Quorlix «logo](docs/lo»go.png) shows"]],
  ["into a bare link", "keys; www.exa«mple.org to»o.", ["keys; **«www.example.org to»**o.", "keys; *«www.example.org to»*o.", "keys; ~~«www.example.org to»~~o.", "keys; www.example.org `«to»`o."]],
  ["into HTML", "<kbd>Ct«rl</kbd> ke»ys", ["<kbd>Ct**«rl</kbd> ke»**ys", "<kbd>Ct*«rl</kbd> ke»*ys", "<kbd>Ct~~«rl</kbd> ke»~~ys", "<kbd>Ct`«rl`</kbd> `ke»`ys"]],
  [
    "a letter of a bold span inside italic",
    "_**(Custom comple«t»ion API for bash)**_",
    ["_**(Custom** «completion» **API for bash)**_", "«**(Custom completion API for bash)**»", "_**(Custom comple~~«t»~~ion API for bash)**_", "_**(Custom comple`«t»`ion API for bash)**_"],
  ],
];

describe("the inline buttons over the README's kinds of selections", () => {
  const rows = cases.flatMap(([name, before, afters, joins = []]) =>
    buttons.map((button, i) => [name, button, before, afters[i], joins.includes(button)] as const),
  );

  it.each(rows)("%s: %s", (_name, button, before, after, joins) => {
    const { text, from, to } = selectIn(before);
    const first = press(button, text, from, to);
    const plain = before.replace(/[«»]/g, "");
    expect(show(first.text, first.from, first.to)).toBe(show(readme.replace(plain, after.replace(/[«»]/g, "")), first.from, first.to));
    expect(show(first.text, first.from, first.to)).toContain(after);
    // Read back: the same blocks and letters, none of the markers shown as text.
    expect(letters(first.text)).toEqual(letters(readme));
    if (after !== before) expect(shown(first.text, tagOf[button])).not.toEqual(shown(readme, tagOf[button]));
    // A second press on what the first one selected gives the text back; after a join, the
    // selection's text is left without the formatting, as one press on the joined span would.
    const second = press(button, first.text, first.from, first.to);
    if (!joins) expect(second.text).toBe(readme);
    else expect(shown(second.text, tagOf[button]).join("\n")).toContain(letters(first.text.slice(first.from, first.to))[0].replace(/^p: /, ""));
  });
});

// [what, the text with the selection, after Code, the blocks a reader finds in it].
const blockCases: [string, string, string, string[]][] = [
  ["two lines, the second in part", "«one two\nthre»e four\n\n> quoted\n\nTail **bold**\n", "```\n«one two\nthree four»\n```\n\n> quoted\n\nTail **bold**\n", ["pre", "blockquote>p", "p"]],
  ["two lines of a quote", "> «quoted a\n> qu»oted b\n\nafter\n", "> ```\n> «quoted a\n> quoted b»\n> ```\n\nafter\n", ["blockquote>pre", "p"]],
  ["a list item and its next line", "- Fish «shell only\n  Then» restart.\n- Zsh\n", "- ```\n  «Fish shell only\n  Then restart.»\n  ```\n- Zsh\n", ["ul>li>pre", "ul>li>p"]],
  ["two list items", "- o«ne\n- tw»o\n", "- ```\n  «one\n  ```\n- ```\n  two»\n  ```\n", ["ul>li>pre", "ul>li>pre"]],
  ["a list in a quote", "> - o«ne\n>   tw»o\n", "> - ```\n>   «one\n>   two»\n>   ```\n", ["blockquote>ul>li>pre"]],
  ["up to the start of a line", "«a\nb\n»c\n", "```\n«a\nb»\n```\nc\n", ["pre", "p"]],
  ["lines that begin with backticks", "«a\n```x``` b»\n", "````\n«a\n```x``` b»\n````\n", ["pre"]],
  ["whole lines, by their line break", "«a\n»b\n", "```\n«a»\n```\nb\n", ["pre", "p"]],
  ["the lines between a fence", "```\n«a\nb»\n```\nc\n", "«a\nb\n»c\n", ["p"]],
  ["part of a fenced block's line", "```\nquorlix --inst«all» fish\n```\n", "```\nquorlix --inst«all» fish\n```\n", ["pre"]],
  ["a fenced block's one line", "```\n«quorlix --install fish»\n```\n", "«quorlix --install fish\n»", ["p"]],
  ["a fenced block with its fences", "«```\na\n```»\n", "«a\n»", ["p"]],
  ["a fenced block in a quote", "> ```\n> «a»\n> ```\n", "> «a\n»", ["blockquote>p"]],
  ["a fenced block after a list marker", "- ```\n  «one»\n  ```\n- two\n", "- «one\n»- two\n", ["ul>li>p", "ul>li>p"]],
];

describe("Code over several lines", () => {
  it("keeps the quote and the bold below the block as they were", () => {
    const { text, from, to } = parse(blockCases[0][1]);
    const block = press("code", text, from, to).text;
    expect(shown(block, "b").slice(1)).toEqual(["blockquote>p: quoted", "p: Tail ⟦bold⟧"]);
  });

  it.each(blockCases)("%s", (_name, before, after, blocks) => {
    const { text, from, to } = parse(before);
    const first = press("code", text, from, to);
    expect(show(first.text, first.from, first.to)).toBe(after);
    expect(read(first.text).map((b) => b.path)).toEqual(blocks);
    expect(press("code", first.text, first.from, first.to).text).toBe(text);
  });

  it("a lazy line of a quote is marked, so that the block stays in the quote", () => {
    const first = press("code", "> a\nb\n", 2, 5);
    expect(show(first.text, first.from, first.to)).toBe("> ```\n> «a\n> b»\n> ```\n");
    expect(read(first.text).map((b) => b.path)).toEqual(["blockquote>pre"]);
  });
});

const spanNames: Record<string, string> = { bold: "StrongEmphasis", italic: "Emphasis", strikethrough: "Strikethrough", code: "InlineCode" };

/**
 * Whether the selection meets or touches part of a span of the button's kind, or (for Code) part
 * of a fenced block: one press makes one span or block of both, and a second one takes it all away.
 */
function meetsPartOfSpan(button: string, from: number, to: number): boolean {
  const names = button === "code" ? [spanNames.code, "FencedCode"] : [spanNames[button]];
  while (from < to && /\s/.test(readme[from])) from++;
  while (to > from && /\s/.test(readme[to - 1])) to--;
  let meets = false;
  editorReader.parse(readme).iterate({
    enter: (node) => {
      if (names.includes(node.name) && node.from <= to && node.to >= from && !(node.from <= from && to <= node.to)) meets = true;
    },
  });
  return meets;
}

describe("the buttons in the editor", () => {
  it("read the editor's own syntax tree to the same result, in one undo step", () => {
    const all = [
      ...cases.flatMap(([, before]) => buttons.map((button) => ({ button, ...selectIn(before) }))),
      ...blockCases.map(([, before]) => ({ button: "code", ...parse(before) })),
    ];
    for (const { button, text, from, to } of all) {
      const expected = press(button, text, from, to);
      const view = new EditorView({
        state: EditorState.create({ doc: text, selection: { anchor: from, head: to }, extensions: [markdownSupport(), history()] }),
      });
      try {
        applyFormatting(view, button);
        const main = view.state.selection.main;
        const what = `${button} on ${JSON.stringify(text.slice(from, to))}`;
        expect(show(view.state.doc.toString(), main.from, main.to), what).toBe(show(expected.text, expected.from, expected.to));
        expect(undoDepth(view.state)).toBe(expected.text === text ? 0 : 1);
        undo(view);
        expect(view.state.doc.toString()).toBe(text);
      } finally {
        view.destroy();
      }
    }
  });
});

const fences = (text: string) => text.match(/^[ \t>]*(?:- )?```/gm)?.length ?? 0;

/** Whether the second press gave the text back, or the same text read the same way with its emphasis written with the other marker. */
function givesBack(text: string): boolean {
  if (text === readme) return true;
  return text.replace(/[*_]/g, "") === readme.replace(/[*_]/g, "") && JSON.stringify(read(text)) === JSON.stringify(read(readme));
}

describe("the inline buttons on seeded selections of the README", () => {
  it("leave the letters and blocks as they were, and a second press gives the text back", () => {
    let seed = 64;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    const lineStarts = [0, ...[...readme.matchAll(/\n/g)].map((m) => m.index + 1)];
    const expected = letters(readme);
    const failures: string[] = [];
    for (let i = 0; i < 600; i++) {
      let from = random(readme.length);
      let to = Math.min(readme.length, from + 1 + random(50));
      // Every fourth selection is of whole lines, as Shift+Down makes them.
      if (i % 4 === 0) {
        const first = random(lineStarts.length - 1);
        [from, to] = [lineStarts[first], lineStarts[Math.min(lineStarts.length - 1, first + 1 + random(4))]];
      }
      for (const button of buttons) {
        const what = `${button} on ${JSON.stringify(readme.slice(from, to))} at ${from}`;
        const first = press(button, readme, from, to);
        // Code over lines makes a block of its own.
        if (fences(first.text) === fences(readme) && JSON.stringify(letters(first.text)) !== JSON.stringify(expected))
          failures.push(`${what}: letters\n${show(first.text, first.from, first.to)}`);
        const second = press(button, first.text, first.from, first.to);
        // Code takes the fences of a block away, and gives it new ones, without its language.
        const back = button === "code" && first.text.indexOf("```sh") < 0 ? second.text.replace("```\nquorlix --install", "```sh\nquorlix --install") : second.text;
        if (!givesBack(back) && !meetsPartOfSpan(button, from, to))
          failures.push(`${what}: second press\n${show(first.text, first.from, first.to)}\n${second.text}`);
      }
    }
    expect(failures).toEqual([]);
  });
});
