export { FormattingToolbar, toolbarButtons } from "./FormattingToolbar";
export type { FormattingToolbarProps, ToolbarButton } from "./FormattingToolbar";
export { applyFormatting, applyTextEdit } from "./apply";
export {
  formattingEdit,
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
