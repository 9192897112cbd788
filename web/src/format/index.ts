export { FormattingToolbar, toolbarButtons } from "./FormattingToolbar";
export type { FormattingToolbarProps, ToolbarButton } from "./FormattingToolbar";
export { applyFormatting, applyTextEdit } from "./apply";
export { formattingEdit } from "./edit";
export { toggleEmphasis, type EmphasisKind } from "./emphasis";
export {
  insertHorizontalRule,
  insertImage,
  insertLink,
  mapThroughEdits,
  selectedLines,
  singleEdit,
  taskPrefixLength,
  toggleCode,
  toggleHeading,
  toggleInlineMarker,
  toggleLinePrefix,
  toggleNumberedList,
} from "./transforms";
export type { Replacement, SelectedLine, TextEdit } from "./transforms";
