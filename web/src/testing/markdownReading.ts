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
