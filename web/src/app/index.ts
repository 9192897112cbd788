export { App } from "./App";
export { TabBar } from "./TabBar";
export type { TabBarProps, TabEntry } from "./TabBar";
export { StatusBar, languageChoices, loadedWindowText } from "./StatusBar";
export type { StatusBarProps } from "./StatusBar";
export { runAction } from "./actions";
export type { ActionContext, ExportFormat } from "./actions";
export { TabStore, closedTabLimit } from "./tabStore";
export * from "./tabs";
export * from "./format";
export {
  createDocuments,
  createClosing,
  createFindSupport,
  sessionFlushDeadlineMs,
  createOpening,
  createSaving,
  createPaging,
  createSession,
  classifySaveError,
  wholeLoadLimitBytes,
  earlyLinesThresholdBytes,
  firstWindowLines,
} from "./documents";
export type {
  Documents,
  Closing,
  FindSupport,
  Opening,
  OpeningDeps,
  Saving,
  SavingDeps,
  SaveErrorKind,
  Paging,
  PagingDeps,
  Session,
  SessionDeps,
} from "./documents";
