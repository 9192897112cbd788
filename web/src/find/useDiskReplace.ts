// Replacing from the large-file panel: one match in the editor, checked against the text it
// finds there, or all matches of the editor text through the native side.
import { useCallback, useRef, useState } from "react";
import { EditorSelection } from "@codemirror/state";
import { errorText, replaceInBuffer } from "../native";
import { insertedAsFile, SearchText } from "../search";
import { afterReplacement, fileTextOf, matchesWholeText, replacedText } from "./match";
import { messages } from "./messages";
import { noResults, type DiskSearch } from "./useDiskSearch";

export interface DiskReplace {
  replacingAll: boolean;
  replaceOne(): Promise<void>;
  replaceAll(): Promise<void>;
}

export function useDiskReplace(disk: DiskSearch): DiskReplace {
  const { live, setResults, setMessage, notLinedUp, resultsValid, locate, showMatch } = disk;
  const [replacingAll, setReplacingAll] = useState(false);
  const running = useRef(false);

  const replaceOne = useCallback(async () => {
    const { props: p, query: q, options: o, replacement: with_ } = live.current;
    const view = p.view;
    if (q === "" || !view) return;
    if (p.editBlockedReason || view.state.readOnly) {
      setMessage(p.editBlockedReason ?? messages.readOnly);
      return;
    }
    const r = live.current.results;
    const match = r.current >= 0 ? r.matches[r.current] : undefined;
    if (!match) {
      setMessage(messages.findFirst);
      return;
    }
    if (!resultsValid()) {
      setMessage(messages.unsavedEdits);
      return;
    }
    try {
      const range = await locate(match);
      if (!range) {
        notLinedUp(messages.moved, match);
        return;
      }
      if (!resultsValid()) {
        setMessage(messages.unsavedEdits);
        return;
      }
      const shown = live.current.props.view;
      if (!shown) return;
      const docBefore = shown.state.doc;
      const found = fileTextOf(shown.state, range);
      const check = matchesWholeText(found, q, o);
      let inserted = with_;
      let counts = check === true;
      if (o.isRegex && check !== false) {
        const reply = await replaceInBuffer(found, q, o, with_, 0, false);
        counts = reply.replacedCount > 0;
        inserted = reply.content;
      }
      const now = live.current.props.view;
      if (now !== shown || now.state.doc !== docBefore) {
        setMessage(messages.moved);
        return;
      }
      if (!counts) {
        notLinedUp(messages.moved, match);
        return;
      }
      const docId = live.current.props.docId;
      const seqBefore = live.current.props.getEditState?.(docId)?.seq;
      const written = insertedAsFile(shown.state, range.from, range.to, inserted + range.after);
      shown.dispatch({
        ...written,
        selection: EditorSelection.cursor(range.from + written.length),
        scrollIntoView: true,
        userEvent: "input.replace",
      });
      if (/[\r\n]/.test(found) || /[\r\n]/.test(inserted)) {
        setResults({ ...noResults, message: messages.linesChanged });
        return;
      }
      const seqAfter = live.current.props.getEditState?.(docId)?.seq;
      const latest = live.current.results;
      const snapshot =
        latest.snapshot &&
        latest.snapshot.docId === docId &&
        seqBefore !== undefined &&
        seqAfter !== undefined &&
        latest.snapshot.seq === seqBefore &&
        seqAfter === seqBefore + 1
          ? { docId, seq: seqAfter }
          : latest.snapshot;
      const index = latest.matches.indexOf(match);
      const matches = index >= 0 ? afterReplacement(latest.matches, index, inserted.length - found.length) : latest.matches;
      const current = Math.min(index >= 0 ? index : latest.current, matches.length - 1);
      setResults({ ...latest, snapshot, matches, current, message: messages.replacedOne, reload: false });
      if (current >= 0) await showMatch(matches[current]);
    } catch (e) {
      setMessage(errorText(e));
    }
  }, [live, locate, notLinedUp, resultsValid, setMessage, setResults, showMatch]);

  const replaceAll = useCallback(async () => {
    const { props: p, query: q, options: o, replacement: with_ } = live.current;
    if (q === "") return;
    if (p.degraded) {
      setMessage(messages.replaceAllDegraded);
      return;
    }
    if (p.editBlockedReason) {
      setMessage(p.editBlockedReason);
      return;
    }
    if (running.current) return;
    // The native side replaces in the text as the file holds it (its CRLF breaks, say), as its search found the matches.
    const text = p.view ? p.view.state.doc.toString() : p.content;
    const asFile = p.view ? SearchText.of(p.view.state).text : p.content;
    const docId = p.docId;
    running.current = true;
    setReplacingAll(true);
    try {
      const reply = await replaceInBuffer(asFile, q, o, with_, 0, true);
      const applied = live.current.props.onReplaceContent(reply.content, { docId, text });
      if (!applied) setMessage(messages.changedDuringReplaceAll);
      else setResults({ ...noResults, message: replacedText(reply.replacedCount) });
    } catch (e) {
      setMessage(errorText(e));
    } finally {
      running.current = false;
      setReplacingAll(false);
    }
  }, [live, setMessage, setResults]);

  return { replacingAll, replaceOne, replaceAll };
}
