// The Markdown around a selection, as the formatting buttons read it: the editor's own tree where
// it reaches far enough, else a parse of the blocks there. Code blocks, HTML blocks and comments
// hold text that stands as typed: a marker put there would show as it stands, or break the block.
import { GFM, parser as baseParser } from "@lezer/markdown";
import type { SyntaxNode, Tree } from "@lezer/common";
import { lineEndAt, lineStartAt } from "./transforms";

export const markdownParser = baseParser.configure(GFM);

/** Blocks whose text stands as typed. */
export const literalBlocks = new Set(["FencedCode", "CodeBlock", "HTMLBlock", "CommentBlock", "ProcessingInstructionBlock"]);

/**
 * Inline constructs a marker cannot stand in at all (an image's text is only read out, never
 * shown formatted).
 */
export const literalConstructs = new Set(["InlineCode", "Autolink", "URL", "HTMLTag", "Escape", "Entity", "Comment", "ProcessingInstruction", "Image"]);

/**
 * The syntax of the text up to the paragraphs around `to`: the given tree, or a parse from the
 * text's start (a blank line is no safe place to start from: fenced code, comments and HTML
 * blocks run on across blank lines).
 */
export function syntaxAround(text: string, to: number, tree: Tree | undefined): Tree {
  const end = paragraphsEnd(text, to);
  if (tree && tree.type.name === "Document" && tree.length >= end) return tree;
  return markdownParser.parse(text.slice(0, end));
}

/** The start of the first blank line after the line holding `pos`, or the text's end. */
export function paragraphsEnd(text: string, pos: number): number {
  let at = text.indexOf("\n", pos);
  while (at >= 0) {
    const next = text.indexOf("\n", at + 1);
    const end = next < 0 ? text.length : next;
    if (text.slice(at + 1, end).trim() === "") return at + 1;
    at = next;
  }
  return text.length;
}

/** A link's or image's target, from the bracket that closes its text on: no place for a marker. */
export function targetOf(node: SyntaxNode): { from: number; to: number } | undefined {
  if (node.name !== "Link" && node.name !== "Image") return undefined;
  const closing = node.getChildren("LinkMark")[1];
  return closing && { from: closing.from, to: node.to };
}

/**
 * Whether a cursor at `pos` stands where markers would be text as typed: on a line of a code
 * block, an HTML block or a comment (its fences and tags too, which text after them would break),
 * or inside inline code, HTML, an autolink, an escape or a link's target.
 */
export function inLiteral(text: string, pos: number, tree: Tree | undefined): boolean {
  const syntax = syntaxAround(text, pos, tree);
  const [lineFrom, lineTo, at] = [lineStartAt(text, pos), lineEndAt(text, pos), pos];
  let found = false;
  syntax.iterate({
    from: lineFrom,
    to: lineTo,
    enter: (node) => {
      if (found) return false;
      if (literalBlocks.has(node.name)) found = node.to >= lineFrom && node.from <= lineTo;
      else if (node.from < at && at < node.to && literalConstructs.has(node.name)) found = true;
      else {
        const target = targetOf(node.node);
        if (target && target.from < at && at < target.to) found = true;
      }
      return !found && node.from <= at && at <= node.to;
    },
  });
  return found;
}
