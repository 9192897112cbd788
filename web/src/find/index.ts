export { FindReplacePanel, messages as findMessages, pageSize, type EditState, type FindReplacePanelProps, type NavRequest } from "./FindReplacePanel";
export {
  afterReplacement,
  diskSearchThreshold,
  escapeRegExp,
  matchRange,
  matchesWholeText,
  statusText,
  usesDiskSearch,
  type FoundMatch,
} from "./match";
export { useFindState, type FindControls, type FindState } from "./findState";
