export { compileSearchPattern, refusalText, translatePattern, type PatternTranslation } from "./searchPattern";
export { PageSearchQuery, expandReplacement, pageSearch, replacementHelp, escapeForPattern, searchLineBreak, searchPatternOf } from "./pageSearch";
export { findQueryOf, openSearchPanelInPlace, sameFindQuery, searchQueryFor, syncSearchQuery, type FindQuery } from "./searchPanel";
