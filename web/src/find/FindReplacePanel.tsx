// Find and replace for the active document. Most documents are searched by the editor's own
// search panel, which this component only opens and closes; documents whose text is not loaded
// whole, or is very long, are searched in the file on disk, 200 matches a page, and shown here.
// Results from disk drift from the editor text once the user edits, so every replacement checks
// that the results still line up (the edit count they were found at) and that the text in the
// range is still exactly one match, and says why when it refuses.
import { useRef } from "react";
import type { FindQuery } from "../search";
import type { SearchOptions } from "../native";
import { DegradedNote, FindRow, OptionToggles, ReplaceRow } from "./FindFields";
import { FindStatus } from "./FindStatus";
import { isPatternRefusal, usesDiskSearch } from "./match";
import type { FindReplacePanelProps } from "./panelProps";
import { useDiskReplace } from "./useDiskReplace";
import { useDiskNavigation, useDiskSearch } from "./useDiskSearch";
import { usePanelKeyboard } from "./usePanelKeyboard";

export { messages } from "./messages";
export { pageSize } from "./useDiskSearch";
export type { EditState, FindReplacePanelProps, NavRequest } from "./panelProps";

export function FindReplacePanel(props: FindReplacePanelProps) {
  const { visible, navRequest, degraded } = props;
  const diskSearch = usesDiskSearch(props.filePath, degraded, props.fileSizeBytes);
  const options: SearchOptions = {
    isRegex: props.query.isRegex,
    caseSensitive: props.query.caseSensitive,
    wholeWord: props.query.wholeWord,
  };
  const change = (part: Partial<FindQuery>) => props.onQueryChange({ ...props.query, ...part });

  const disk = useDiskSearch(props, options, diskSearch);
  const replace = useDiskReplace(disk);
  const findField = useRef<HTMLInputElement>(null);
  usePanelKeyboard(props, diskSearch, findField);
  useDiskNavigation(disk, navRequest, visible, diskSearch);

  if (!visible || !diskSearch) return null;
  const { results } = disk;
  return (
    <div className="quorlix-find-replace-panel" role="search" aria-label="Find and replace (large file)">
      <FindRow
        field={findField}
        query={props.query.search}
        refused={isPatternRefusal(results.message)}
        onQuery={(search) => change({ search })}
        onSearch={() => void disk.search(true)}
        canNext={results.matches.length > 0 || results.nextOffset !== null}
        onNext={() => void disk.next()}
        status={<FindStatus results={results} onReload={props.onReload} />}
        onClose={props.onClose}
      />
      <ReplaceRow
        replacement={props.query.replace}
        onReplacement={(replace) => change({ replace })}
        onReplace={() => void replace.replaceOne()}
        onReplaceAll={() => void replace.replaceAll()}
        degraded={degraded}
        replacingAll={replace.replacingAll}
      />
      {degraded && <DegradedNote />}
      <OptionToggles options={options} onChange={change} />
    </div>
  );
}
