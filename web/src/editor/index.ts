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
export { openSearchPanelInPlace, sameFindQuery, type FindQuery } from "./searchPanel";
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
export { compileSearchPattern, refusalText, translatePattern, type PatternTranslation } from "./searchPattern";
export { PageSearchQuery, expandReplacement, replacementHelp, escapeForPattern, searchLineBreak, searchPatternOf } from "./pageSearch";
