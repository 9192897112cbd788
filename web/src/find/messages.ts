// What the large-file panel says, in full: its status line shows one of these or a command's error.
export const messages = {
  noMatches: "No matches.",
  cannotShow: "Couldn't show this match here — the loaded text doesn't line up with the file on disk (unsaved edits?).",
  pastShownPart: (line: number) =>
    `This match is in the part of line ${new Intl.NumberFormat().format(line + 1)} that isn't loaded: the line is too long to load whole.`,
  changedOnDisk: "The file changed on disk since this tab read it. Reload to search the file as it is now.",
  grewOnDisk: "The file grew on disk since this tab read it. Reload to search the new lines too.",
  readOnly: "This document is read-only.",
  findFirst: "Find a match first.",
  unsavedEdits:
    "This document has unsaved edits that may have moved its lines, so the on-disk search results can't be used to replace safely. Save first to replace using on-disk search results, then search again.",
  moved:
    "This match is no longer where the search found it (the text was edited since). Nothing was replaced — save, then search again.",
  linesChanged: "Replaced 1 occurrence. Line numbers changed — save, then search again.",
  replacedOne: "Replaced 1 occurrence.",
  replaceAllDegraded:
    "Replace All is unavailable for this large file: only part of it is loaded, so it would change some occurrences and silently skip the rest. Use Replace on each match.",
  changedDuringReplaceAll: "The document changed while Replace All was running, so nothing was replaced. Run Replace All again.",
} as const;
