// The App's operations on documents, one module per concern, each keeping its own state:
// opening, saving, paging a file too large to load whole, the window's session, exporting,
// closing and what the find panel needs. `createDocuments` makes them and hands each the others'
// parts it needs.
export { createDocuments } from "./documents";
export type { Documents, DocumentsDeps } from "./documents";
export { createClosing, sessionFlushDeadlineMs } from "./close";
export type { Closing, ClosingDeps } from "./close";
export { createFindSupport } from "./find";
export type { FindSupport, FindSupportDeps } from "./find";
export { createFollowing } from "./follow";
export type { Following, FollowingDeps } from "./follow";
export { createOpening, wholeLoadLimitBytes, earlyLinesThresholdBytes, firstWindowLines } from "./open";
export type { Opening, OpeningDeps } from "./open";
export { createSaving, classifySaveError } from "./save";
export type { Saving, SavingDeps, SaveErrorKind } from "./save";
export { createPaging } from "./paging";
export type { Paging, PagingDeps } from "./paging";
export { createSession, sessionFlushIntervalMs } from "./session";
export { createExporting, exportBlockedReason, exportFormats, pageLocale, proposedExportName } from "./export";
export type { Exporting, ExportingDeps } from "./export";
export type { Session, SessionDeps } from "./session";
