// Live rendering of Markdown documents loaded whole.
import type { Extension } from "@codemirror/state";
import { tableDecorationsField, tableWidthsField } from "../tables";
import { markupPlugins } from "./markup";

export { buildMarkupDecorations } from "./markup";
export { endPastHiddenMarkup, lineEndsPastMarkup, startBeforeHiddenMarkup } from "./lineEnds";
export { HorizontalRuleWidget, TaskCheckboxWidget } from "./widgets";

/**
 * Live rendering of a Markdown editor state. Tables are block widgets, which only a state field
 * may give, so their fields go around the markup plugin: the widths first (the markup and the
 * table decorations read them), the decorations for the same preview flag last. In preview all
 * markup stays hidden whatever the selection (the state is read-only then).
 */
export function markdownWysiwygPlugin(preview: boolean): Extension[] {
  return [tableWidthsField, preview ? markupPlugins.preview : markupPlugins.editing, tableDecorationsField(preview)];
}
