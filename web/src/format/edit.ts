// One formatting action's edit: the action id picks its transformation.
import type { Tree } from "@lezer/common";
import { toggleCode } from "./code";
import { toggleInline } from "./inline";
import {
  insertHorizontalRule,
  insertImage,
  insertLink,
  isTaskLine,
  toggleHeading,
  toggleLinePrefix,
  toggleNumberedList,
  type TextEdit,
} from "./transforms";

/**
 * The edit of one formatting action over the text and the selection `from` ≤ `to`; null for another
 * id. `tree`, when given, is a Markdown syntax tree of the whole text (the inline buttons and Code read it).
 */
export function formattingEdit(action: string, text: string, from: number, to: number, tree?: Tree): TextEdit | null {
  switch (action) {
    case "bold":
      return toggleInline(text, from, to, "strong", tree);
    case "italic":
      return toggleInline(text, from, to, "em", tree);
    case "strikethrough":
      return toggleInline(text, from, to, "strike", tree);
    case "code":
      return toggleCode(text, from, to, tree);
    case "list":
      return toggleLinePrefix(text, from, to, "- ");
    case "blockquote":
      return toggleLinePrefix(text, from, to, "> ");
    case "task-list":
      return toggleLinePrefix(text, from, to, "- [ ] ", isTaskLine);
    case "ordered-list":
      return toggleNumberedList(text, from, to);
    case "heading1":
      return toggleHeading(text, from, to, 1);
    case "heading2":
      return toggleHeading(text, from, to, 2);
    case "heading3":
      return toggleHeading(text, from, to, 3);
    case "horizontal-rule":
      return insertHorizontalRule(text, to);
    case "link":
      return insertLink(text, from, to);
    case "image":
      return insertImage(text, from, to);
    default:
      return null;
  }
}
