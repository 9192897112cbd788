// A Markdown text as a CommonMark reader with GFM's strikethrough and tables reads it, for
// checking what the formatting buttons leave: a reader other than the editor's own, so that a
// marker the editor's parser and the buttons agree on but no other reader pairs still shows.
import MarkdownIt from "markdown-it";

const reader = new MarkdownIt("commonmark").enable(["strikethrough", "table"]);

type Token = ReturnType<typeof reader.parse>[number];

const inlineTags: Record<string, string> = { strong: "b", em: "i", s: "s", link: "a" };

export interface ReadChar {
  ch: string;
  /** The inline formatting of the letter: "b", "i", "s", "code", "a". */
  tags: readonly string[];
}

export interface ReadBlock {
  /** The blocks it is in, outermost first: "blockquote>ul>li>p", "h2", "pre". */
  path: string;
  chars: ReadChar[];
}

function inlineChars(children: readonly Token[]): ReadChar[] {
  const out: ReadChar[] = [];
  const open: string[] = [];
  const add = (text: string, extra: string[] = []) => {
    for (const ch of text) out.push({ ch, tags: [...open, ...extra] });
  };
  for (const t of children) {
    const name = t.type.replace(/_(open|close)$/, "");
    if (t.type.endsWith("_open") && inlineTags[name]) open.push(inlineTags[name]);
    else if (t.type.endsWith("_close") && inlineTags[name]) open.splice(open.lastIndexOf(inlineTags[name]), 1);
    else if (t.type === "text") add(t.content);
    else if (t.type === "code_inline") add(t.content, ["code"]);
    else if (t.type === "softbreak" || t.type === "hardbreak") add("\n");
    else if (t.type === "image") add(inlineChars(t.children ?? []).map((c) => c.ch).join(""), ["img"]);
    // Raw HTML is no letter: the browser shows its effect, not its text.
  }
  return out;
}

/** The blocks of the text with their letters. */
export function read(text: string): ReadBlock[] {
  const blocks: ReadBlock[] = [];
  const stack: string[] = [];
  for (const t of reader.parse(text, {})) {
    if (t.nesting === 1) stack.push(t.tag);
    else if (t.nesting === -1) stack.pop();
    else if (t.type === "inline") blocks.push({ path: stack.join(">"), chars: inlineChars(t.children ?? []) });
    else if (t.type === "fence" || t.type === "code_block")
      blocks.push({ path: [...stack, "pre"].join(">"), chars: [...t.content].map((ch) => ({ ch, tags: ["code"] })) });
    else if (t.type === "hr" || t.type === "html_block") blocks.push({ path: [...stack, t.tag || "html"].join(">"), chars: [] });
  }
  return blocks;
}

const collapse = (s: string) => s.replace(/\s+/g, " ").trim();

/** Each block's path and letters, white space taken as one space: what a reader shows, formatting aside. */
export function letters(text: string): string[] {
  return read(text).map((b) => `${b.path}: ${collapse(b.chars.map((c) => c.ch).join(""))}`);
}

/** Each block's path and letters with the runs that carry `tag` in ⟦ ⟧. */
export function shown(text: string, tag: string): string[] {
  return read(text).map((b) => {
    let out = "";
    let inside = false;
    for (const c of b.chars) {
      const has = c.tags.includes(tag);
      // White space between two runs is no run of its own.
      if (has !== inside && !(inside && /\s/.test(c.ch))) {
        out += has ? "⟦" : "⟧";
        inside = has;
      }
      out += c.ch;
    }
    if (inside) out += "⟧";
    return `${b.path}: ${collapse(out.replace(/(\s+)⟧/g, "⟧$1"))}`;
  });
}

/** A block whose text stands as typed ("pre", "html"), or a table: taken whole or left alone. */
export interface WholeBlock {
  kind: string;
  /** Its first and last line. */
  from: number;
  to: number;
  /** The lines of its text: a fenced block's lines between the fences, else all of it. */
  textFrom: number;
  textTo: number;
}

export interface ReadLines {
  /** Each line's blocks, outermost first ("ul>li>p", "pre", "table>tbody>tr"); "" between blocks. */
  kinds: string[];
  wholeBlocks: WholeBlock[];
  /** The raw HTML and comments inside the text of its blocks. */
  inlineHtml: string[];
  /** The first line of each block that stands in no other. */
  topLevel: number[];
}

const literalTokens: Record<string, string> = { fence: "pre", code_block: "pre", html_block: "html" };

/** What block each line of the text belongs to, as a CommonMark reader with GFM tables reads it. */
export function readLines(text: string): ReadLines {
  const kinds: string[] = text.split("\n").map(() => "");
  const wholeBlocks: WholeBlock[] = [];
  const inlineHtml: string[] = [];
  const topLevel: number[] = [];
  const stack: string[] = [];
  for (const t of reader.parse(text, {})) {
    if (t.level === 0 && t.nesting !== -1 && t.map) topLevel.push(t.map[0]);
    if (t.nesting === -1) {
      stack.pop();
      continue;
    }
    const own = t.nesting === 1 ? t.tag : (literalTokens[t.type] ?? (t.type === "hr" ? "hr" : ""));
    const path = [...stack, own].filter((p) => p).join(">");
    if (t.nesting === 1) stack.push(t.tag);
    for (const c of t.children ?? []) if (c.type === "html_inline") inlineHtml.push(c.content);
    if (!t.map) continue;
    const [from, end] = t.map;
    for (let line = from; line < end; line++) kinds[line] = path;
    if (literalTokens[t.type] || t.type === "table_open") {
      // A fenced block's text: as many lines as its content holds, after the opening fence.
      const lines = t.type === "fence" ? t.content.split("\n").length - 1 : end - from;
      const textFrom = t.type === "fence" ? from + 1 : from;
      wholeBlocks.push({ kind: own || "table", from, to: end - 1, textFrom, textTo: textFrom + lines - 1 });
    }
  }
  return { kinds, wholeBlocks, inlineHtml, topLevel };
}
