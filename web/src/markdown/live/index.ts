// Live rendering of Markdown documents loaded whole.
import type { Extension } from "@codemirror/state";
import { markupPlugins } from "./markup";

export { buildMarkupDecorations } from "./markup";
export { HorizontalRuleWidget, TaskCheckboxWidget } from "./widgets";

/**
 * The live-rendering extensions of a Markdown editor state. In preview all markup stays hidden
 * whatever the selection (the state is read-only then). Tables are block widgets and come from
 * state fields of their own, which go around the markup plugin: their widths field first, their
 * decorations field for the same preview flag last.
 */
export function markdownLiveExtensions(options: { preview: boolean }): Extension[] {
  return [options.preview ? markupPlugins.preview : markupPlugins.editing];
}
