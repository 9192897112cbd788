export { compileSearchPattern, escapeForPattern, refusalText, searchPatternOf, translatePattern, type PatternTranslation } from "./searchPattern";
export { PageSearchQuery, expandReplacement, pageSearch, replacementHelp, searchLineBreak } from "./pageSearch";
export { findQueryOf, openSearchPanelInPlace, sameFindQuery, searchQueryFor, syncSearchQuery, type FindQuery } from "./searchPanel";
export { matchesAt, SearchText } from "./pageMatches";
export { breaksFromRuns, carryLineBreaks, fromFileText, insertedAsFile, lineBreakMarks, markedBreaks, runsAppended, setLineBreaks, type MarkedBreak } from "./lineBreaks";
