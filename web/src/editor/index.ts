export { EditorPane, EditorController, configKeyOf, documentText, maxCachedDocLength } from "./EditorPane";
export type { EditorPaneHandle, EditorPaneProps } from "./EditorPane";
export {
  applyChangesKeepingHistory,
  dispatchExternalChanges,
  externalChangeAnnotation,
  followToLastLine,
  historyCompartment,
  lastLineColumn,
  historyReplays,
  minimalChange,
} from "./externalChanges";
export type { EditorChange } from "./externalChanges";
export { editorTheme, syntaxHighlightStyle } from "./theme";
export { findLanguageDescription, loadLanguageSupport } from "./languages";
export { lineNumberOffset, type EditorMode, type FileEdge } from "./extensions";
export {
  NativeHighlighter,
  buildSyntaxEdit,
  byteOffsetsToPositions,
  captureClass,
  nativeDocumentKey,
  nativeHighlightField,
  nativeHighlightLanguages,
  patchNativeHighlights,
  setNativeHighlights,
  tokensToDecorations,
  usesNativeHighlight,
} from "./nativeHighlight";
