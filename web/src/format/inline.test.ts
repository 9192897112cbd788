// Bold and Italic over selections that meet existing emphasis. Every result is read back by the
// editor's Markdown reader (CommonMark with GFM): its letters must be the letters that were
// there, none of its markers shown as text, and its emphasis where the case says.
import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { history, undo, undoDepth } from "@codemirror/commands";
import { GFM, parser } from "@lezer/markdown";
import { markdownSupport } from "../editor/extensions";
import { applyFormatting } from "./apply";
import { formattingEdit } from "./edit";
import { applyEdit, parse, show } from "./markedText";

const reader = parser.configure(GFM);
const tags: Record<string, string> = { StrongEmphasis: "b", Emphasis: "i" };

/** The text as a reader shows it: markers gone, bold as <b>…</b>, italic as <i>…</i>. */
function rendered(text: string): string {
  let out = "";
  let at = 0;
  const skipTo = (pos: number) => {
    out += text.slice(at, pos);
    at = pos;
  };
  reader.parse(text).iterate({
    enter(node) {
      if (node.name === "EmphasisMark") {
        skipTo(node.from);
        at = node.to;
      } else if (tags[node.name]) {
        skipTo(node.from);
        out += `<${tags[node.name]}>`;
      }
    },
    leave(node) {
      if (tags[node.name]) {
        skipTo(node.to);
        out += `</${tags[node.name]}>`;
      }
    },
  });
  return out + text.slice(at);
}

const letters = (text: string) => rendered(text).replace(/<\/?[bi]>/g, "");

const line = "Some text before **macOS Homebrew** users and _quick brown_ fox.";
const sel = (part: string, text = line) => {
  const i = text.indexOf(part);
  return text.slice(0, i) + "«" + part + "»" + text.slice(i + part.length);
};

// [name, action, before, after, as read]
const cases: [string, string, string, string, string][] = [
  // The selections that left markers as text, and their mirrors.
  ["inside a bold span, at its start", "bold", sel("macOS Homebr"), "Some text before «macOS Homebr»**ew** users and _quick brown_ fox.", "Some text before macOS Homebr<b>ew</b> users and <i>quick brown</i> fox."],
  ["inside a bold span, at its end", "bold", sel("cOS Homebrew"), "Some text before **ma**«cOS Homebrew» users and _quick brown_ fox.", "Some text before <b>ma</b>cOS Homebrew users and <i>quick brown</i> fox."],
  ["inside a bold span, in its middle", "bold", sel("acOS Home"), "Some text before **m**«acOS Home»**brew** users and _quick brown_ fox.", "Some text before <b>m</b>acOS Home<b>brew</b> users and <i>quick brown</i> fox."],
  ["across an italic span's end, into a word", "italic", sel("brown_ fo"), "Some text before **macOS Homebrew** users and *«quick brown fo»*x.", "Some text before <b>macOS Homebrew</b> users and <i>quick brown fo</i>x."],
  ["across an italic span's start, from a word", "italic", sel("d _qu"), "Some text before **macOS Homebrew** users an*«d quick brown»* fox.", "Some text before <b>macOS Homebrew</b> users an<i>d quick brown</i> fox."],
  ["across a bold span's start", "bold", sel("e **macOS Ho"), "Some text befor**«e macOS Homebrew»** users and _quick brown_ fox.", "Some text befor<b>e macOS Homebrew</b> users and <i>quick brown</i> fox."],
  ["across a bold span's end", "bold", sel("ebrew** us"), "Some text before **«macOS Homebrew us»**ers and _quick brown_ fox.", "Some text before <b>macOS Homebrew us</b>ers and <i>quick brown</i> fox."],
  ["inside an italic span, in a word", "italic", sel("row"), "Some text before **macOS Homebrew** users and *quick b*«row»*n* fox.", "Some text before <b>macOS Homebrew</b> users and <i>quick b</i>row<i>n</i> fox."],
  // Exactly the span, with or without its markers, in either form of marker.
  ["a span's text", "italic", sel("quick brown"), "Some text before **macOS Homebrew** users and «quick brown» fox.", "Some text before <b>macOS Homebrew</b> users and quick brown fox."],
  ["a span with its markers", "italic", sel("_quick brown_"), "Some text before **macOS Homebrew** users and «quick brown» fox.", "Some text before <b>macOS Homebrew</b> users and quick brown fox."],
  ["a star italic", "italic", "a *«b c»* d", "a «b c» d", "a b c d"],
  ["an underscore bold, split inside a word", "bold", "__mac«OS Ho»mebrew__", "**mac**«OS Ho»**mebrew**", "<b>mac</b>OS Ho<b>mebrew</b>"],
  ["bold inside italic", "bold", "***«x»***", "*«x»*", "<i>x</i>"],
  ["italic around bold", "italic", "***«x»***", "**«x»**", "<b>x</b>"],
  ["bold around italic", "bold", "«*x*»", "**«*x*»**", "<i><b>x</b></i>"],
  // Two spans become one; so do spans the selection holds whole.
  ["from one bold span to another", "bold", "**a«a** and **b»b**", "**«aa and bb»**", "<b>aa and bb</b>"],
  ["over a whole span", "bold", "«x **y** z»", "**«x y z»**", "<b>x y z</b>"],
  ["touching a span", "bold", "«x»**y**", "**«xy»**", "<b>xy</b>"],
  // Markers hug the text and keep out of other constructs.
  ["white space at the ends", "bold", "say« word »now", "say **«word»** now", "say <b>word</b> now"],
  ["only white space", "bold", "a« »b", "a« »b", "a b"],
  ["only a list's mark", "italic", "«- »one", "«- »one", "- one"],
  ["in a code block, nothing", "bold", "```\n«x»\n```", "```\n«x»\n```", "```\nx\n```"],
  ["only a table's delimiter row", "italic", "| a |\n«|---|»\n| b |", "| a |\n«|---|»\n| b |", "| a |\n|---|\n| b |"],
  ["a word's inside", "italic", "«brown»ish", "*«brown»*ish", "<i>brown</i>ish"],
  ["out of a word after punctuation", "bold", "x **a (b)«c» d**", "x **a** «(b)c» **d**", "x <b>a</b> (b)c <b>d</b>"],
  ["out of a word before punctuation", "bold", "**a «b»(c) d**", "**a** «b(c)» **d**", "<b>a</b> b(c) <b>d</b>"],
  ["punctuation next to a word", "italic", "snake«_case_na»me", "*«snake_case_na»*me", "<i>snake_case_na</i>me"],
  ["into inline code", "bold", "x «y `co»de` z", "x **«y `code`»** z", "x <b>y `code`</b> z"],
  ["cutting an italic span", "bold", sel("Homebrew** users and _quick"), "Some text before **«macOS Homebrew users and _quick brown_»** fox.", "Some text before <b>macOS Homebrew users and <i>quick brown</i></b> fox."],
  ["into a link", "italic", "see «the [do»cs](http://x.y/a_b) now", "see _«the [docs](http://x.y/a_b)»_ now", "see <i>the [docs](http://x.y/a_b)</i> now"],
  // Blocks: a span stays in its paragraph, heading, list item or cell.
  ["two paragraphs", "bold", "a «**b** c\n\nd **e»** f", "a **«b c**\n\n**d e»** f", "a <b>b c</b>\n\n<b>d e</b> f"],
  ["two list items", "italic", "- «one\n- two»", "- _«one_\n- _two»_", "- <i>one</i>\n- <i>two</i>"],
  ["a paragraph over two lines", "bold", "one **t«wo**\nthree» four", "one **«two\nthree»** four", "one <b>two\nthree</b> four"],
  ["a quote over two lines", "italic", "> a «b\n> c» d", "> a _«b\n> c»_ d", "> a <i>b\n> c</i> d"],
  ["a heading from its mark", "bold", "«# Title **bo»ld** end", "# **«Title bold»** end", "# <b>Title bold</b> end"],
  ["two table cells", "bold", "| «a | b» |\n|---|---|\n| c | d |", "| **«a** | **b»** |\n|---|---|\n| c | d |", "| <b>a</b> | <b>b</b> |\n|---|---|\n| c | d |"],
  ["out of two paragraphs' spans", "bold", "**a«a**\n\n**b»b**", "**a**«a\n\nb»**b**", "<b>a</b>a\n\nb<b>b</b>"],
];

// A README around the selection: the blocks before and after it must come out as they were.
const readme = (middle: string) =>
  `# Quorlix\n\nA desktop editor for *plain text*, Markdown and code.\n\n## Install\n\n${middle}\n\n| OS | How |\n|---|---|\n| macOS | **brew** |\n\n- one _item_\n- two\n`;

describe("Bold and Italic over existing emphasis", () => {
  it.each(cases)("%s", (_name, action, before, after, read) => {
    const { text, from, to } = parse(before);
    const edit = formattingEdit(action, text, from, to)!;
    for (let i = 1; i < edit.edits.length; i++) expect(edit.edits[i].from).toBeGreaterThan(edit.edits[i - 1].to - 1);
    const result = applyEdit(text, edit);
    expect(show(result, edit.anchor, edit.head)).toBe(after);
    expect(rendered(result)).toBe(read);
    if (!before.startsWith("```")) expect(letters(result)).toBe(letters(text));
  });

  it("in the editor, on a whole README, is one undo step and leaves the rest alone", () => {
    for (const [name, action, before, after] of cases) {
      const { text, from, to } = parse(readme(before));
      const view = new EditorView({
        state: EditorState.create({ doc: text, selection: { anchor: from, head: to }, extensions: [markdownSupport(), history()] }),
      });
      try {
        expect(applyFormatting(view, action)).toBe(true);
        const main = view.state.selection.main;
        expect(show(view.state.doc.toString(), main.anchor, main.head), name).toBe(readme(after));
        expect(undoDepth(view.state)).toBe(before === after ? 0 : 1);
        undo(view);
        expect(view.state.doc.toString()).toBe(text);
      } finally {
        view.destroy();
      }
    }
  });

  it("the README's own line: a selection from before a bold span into it", () => {
    const { text, from, to } = parse(readme(sel("a **macOS Ho", "Install it as a **macOS Homebrew** cask.")));
    const edit = formattingEdit("bold", text, from, to)!;
    const result = applyEdit(text, edit);
    expect(result).toBe(readme("Install it as **a macOS Homebrew** cask."));
    expect(rendered(result)).toContain("Install it as <b>a macOS Homebrew</b> cask.");
  });

  it("on random selections of a README, never changes a letter nor leaves a marker shown", () => {
    const doc = readme(
      [
        line,
        "Install it as a **macOS Homebrew** cask, or *build* it: __fast__ and `make`.",
        "Use snake_case names, **bold _nested_ text**, [a *link*](http://x.y/a_b) and ~~strike~~.",
        "> quoted **bold\n> over lines** and _more_ (see *notes*).",
        "1. first **item**\n2. second_item *x*y",
        "Some ***both*** here, *em **strong** em* and **st *em* st**.",
      ].join("\n\n"),
    );
    let seed = 59;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    const expected = letters(doc);
    for (let i = 0; i < 2000; i++) {
      const from = random(doc.length);
      const to = Math.min(doc.length, from + 1 + random(40));
      const action = i % 2 ? "bold" : "italic";
      const result = applyEdit(doc, formattingEdit(action, doc, from, to)!);
      expect(letters(result), `${action} on ${JSON.stringify(doc.slice(from, to))} at ${from}`).toBe(expected);
    }
  });
});
