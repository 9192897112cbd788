export { FormattingToolbar, toolbarButtons } from "./FormattingToolbar";
export type { FormattingToolbarProps, ToolbarButton } from "./FormattingToolbar";
export { applyFormatting, applyTextEdit } from "./apply";
export { formattingEdit } from "./edit";
export { toggleCode } from "./code";
export { toggleInline, type InlineKind } from "./inline";
export {
  insertHorizontalRule,
  insertImage,
  insertLink,
  mapThroughEdits,
  selectedLines,
  singleEdit,
  taskPrefixLength,
  toggleHeading,
  toggleInlineMarker,
  toggleLinePrefix,
  toggleNumberedList,
} from "./transforms";
export type { Replacement, SelectedLine, TextEdit } from "./transforms";
