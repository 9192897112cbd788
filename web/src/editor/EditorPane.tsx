// The page's text editor: one CodeMirror view per window, showing whichever tab is active.
// The states of the other open tabs wait in a cache so that switching keeps their undo
// history and selection; changes that come from the App are applied as external changes.
import { forwardRef, useEffect, useImperativeHandle, useLayoutEffect, useRef } from "react";
import { EditorSelection, EditorState, type Extension, type Text, type Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { closeSearchPanel, getSearchQuery, searchPanelOpen, setSearchQuery } from "@codemirror/search";
import {
  dispatchExternalChanges,
  externalChangeAnnotation,
  minimalChange,
  type EditorChange,
} from "./externalChanges";
import {
  documentExtensions,
  languageCompartment,
  lineBreakCompartment,
  noExtension,
  rulerCompartment,
  searchLineBreakOf,
  wrapCompartment,
  type EditorMode,
  type FileEdge,
  type OffsetHolder,
} from "./extensions";
import { ColumnRulers } from "./columnRuler";
import { loadLanguageSupport, loadedLanguageSupport } from "./languages";
import { NativeHighlighter, nativeDocumentKey, nativeHighlightField } from "./nativeHighlight";
import {
  breaksFromRuns,
  carryLineBreaks,
  findQueryOf,
  fromFileText,
  lineBreakMarks,
  markedBreaks,
  openSearchPanelInPlace,
  sameFindQuery,
  searchLineBreak,
  searchQueryFor,
  setLineBreaks,
  syncSearchQuery,
  type FindQuery,
  type MarkedBreak,
} from "../search";

/** Texts above this many UTF-16 units are not cached, so a window never holds several huge states. */
export const maxCachedDocLength = 8_000_000;

/**
 * The document's text, as `Text.toString` gives it, built in one piece. `toString` concatenates
 * line by line into a rope that the engine flattens, copy and all, the first time the text is
 * compared, even with itself; the text reported after every keystroke is compared at once with
 * the App's echo of it.
 */
export function documentText(doc: Text): string {
  return doc.toJSON().join("\n");
}

export interface EditorPaneProps {
  docId: string;
  content: string;
  mode: EditorMode;
  languageName?: string;
  degraded?: boolean;
  preview?: boolean;
  path?: string;
  /** The window's label; native parse state is kept per window. */
  windowLabel?: string;
  onDegradedViewportLines?: (firstLine: number, endLine: number, lineCount: number) => void;
  /** Ctrl+Home or Ctrl+End in a windowed document; true when the page went to the file's line. */
  onFileEdge?: (edge: FileEdge) => boolean;
  onChange?: (text: string) => void;
  onCursorChange?: (line: number, column: number) => void;
  /** The editor's own search panel was closed, by its close button or its Escape key among others. */
  onSearchPanelClosed?: () => void;
  /**
   * Whether the window's find panel is the editor's own and open. The find panel opens and closes
   * it; the pane only carries it over when it shows another state (another tab, preview, mode).
   */
  searchPanel?: boolean;
  /** The window's find query, which the shown state's search takes on, its panel open or closed. */
  searchQuery?: FindQuery;
  /** The query was changed in the editor's own panel (typed, an option ticked, the selection taken). */
  onSearchQueryChange?: (query: FindQuery) => void;
  readOnly?: boolean;
  /** The file's line endings ("LF", "CRLF" or "CR"): the editor's search runs over the text as the file holds it. */
  lineEnding?: string;
  /** When the file mixes line endings: the lines whose break is not `lineEnding`, and the text they belong to. */
  otherLineEndings?: { text: string; runs: string } | null;
  openDocIds?: readonly string[];
  lineNumberOffset?: number;
  lineWrap?: boolean;
  rulerColumn?: number | null;
}

export interface EditorPaneHandle {
  getView(): EditorView | null;
  getScrollTop(): number;
  goToLine(line: number, column?: number): void;
  displayedDocId(): string | null;
  applyExternalChanges(changes: readonly EditorChange[], options?: { lineNumberOffset?: number }): string | null;
  /** Replace All's text, as the file would hold it (its breaks of every kind kept for the search), as one edit. */
  replaceDocumentAsEdit(text: string): boolean;
  resetHistory(docId: string): void;
}

interface Displayed {
  docId: string;
  configKey: string;
}

interface RenderInputs {
  docId: string;
  mode: EditorMode;
  languageName: string;
  degraded: boolean;
  preview: boolean;
  readOnly: boolean;
  lineWrap: boolean;
  rulerColumn: number | null;
  content: string;
  openDocIds: string;
  path: string;
  lineEnding: string;
  otherLineEndings: { text: string; runs: string } | null;
}

function inputsOf(p: EditorPaneProps): RenderInputs {
  return {
    docId: p.docId,
    mode: p.mode,
    languageName: p.languageName ?? "",
    degraded: !!p.degraded,
    preview: !!p.preview,
    readOnly: !!p.readOnly,
    lineWrap: p.lineWrap ?? true,
    rulerColumn: p.rulerColumn ?? null,
    content: p.content,
    openDocIds: p.openDocIds ? JSON.stringify(p.openDocIds) : "",
    path: p.path ?? "",
    lineEnding: p.lineEnding ?? "",
    otherLineEndings: p.otherLineEndings ?? null,
  };
}

/** The line break of a file's line endings ("LF", "CRLF" or "CR"). */
function lineBreakOf(lineEnding: string | undefined): string {
  return lineEnding === "CRLF" ? "\r\n" : lineEnding === "CR" ? "\r" : "\n";
}

/** The configuration a saved state belongs to; a state is reused only under the same key. */
export function configKeyOf(p: EditorPaneProps): string {
  return JSON.stringify([p.mode, p.languageName ?? "", !!p.degraded, !!p.preview, !!p.readOnly]);
}

/** Everything the pane keeps between renders; the component only drives it. */
export class EditorController {
  props!: EditorPaneProps;
  view: EditorView | null = null;
  readonly offset: OffsetHolder = { value: 0 };
  private displayed: Displayed | null = null;
  private readonly cache = new Map<string, { state: EditorState; configKey: string }>();
  /** The marked line breaks of documents shown before whose states were too large to cache. */
  private readonly keptBreaks = new Map<string, { text: string; breaks: MarkedBreak[] }>();
  private lastKnownText = "";
  private previous: RenderInputs | null = null;
  private readonly rulers = new ColumnRulers();
  private showing = false;
  readonly highlighter = new NativeHighlighter({
    view: () => this.view,
    target: () => {
      const p = this.props;
      if (!this.view || this.displayed?.docId !== p.docId) return null;
      return {
        mode: p.mode,
        degraded: !!p.degraded,
        languageName: p.languageName ?? "",
        key: nativeDocumentKey(p.windowLabel ?? "", p.path, p.docId),
      };
    },
    // The text of the last change is at hand already: it was just reported to the App.
    textOf: (doc) => (this.textCache?.doc === doc ? this.textCache.text : documentText(doc)),
  });
  private textCache: { doc: Text; text: string } | null = null;

  readonly handle: EditorPaneHandle = {
    getView: () => this.view,
    getScrollTop: () => this.view?.scrollDOM.scrollTop ?? 0,
    goToLine: (line, column) => this.goToLine(line, column),
    displayedDocId: () => (this.view ? (this.displayed?.docId ?? null) : null),
    applyExternalChanges: (changes, options) => this.applyExternalChanges(changes, options),
    replaceDocumentAsEdit: (text) => this.replaceDocumentAsEdit(text),
    resetHistory: (docId) => this.resetHistory(docId),
  };

  /** Runs after every render; each step only when its inputs changed. */
  afterRender(parent: HTMLElement): void {
    const now = inputsOf(this.props);
    const before = this.previous;
    const changed = (...keys: (keyof RenderInputs)[]) => !before || keys.some((k) => before[k] !== now[k]);
    this.previous = now;
    if (changed("openDocIds")) this.pruneCache();
    const shown = changed("docId", "mode", "languageName", "degraded", "preview", "readOnly") && this.show(parent);
    if (shown || (this.view && changed("path"))) {
      this.highlighter.reset();
      void this.highlighter.fullHighlight();
    }
    if (changed("docId", "mode", "languageName", "degraded", "preview", "readOnly", "lineWrap", "rulerColumn", "lineEnding"))
      this.layout();
    if (changed("content")) this.contentCheck();
    if (shown || changed("otherLineEndings")) this.markLineBreaks();
    if (this.view && this.props.searchQuery) syncSearchQuery(this.view, this.props.searchQuery);
  }

  destroy(): void {
    this.highlighter.reset();
    this.view?.destroy();
    this.view = null;
    this.displayed = null;
    this.cache.clear();
    this.keptBreaks.clear();
    this.previous = null;
    this.textCache = null;
  }

  private wantedLayout(): { wrap: Extension; ruler: Extension } {
    const p = this.props;
    const column = p.rulerColumn ?? null;
    return {
      wrap: (p.lineWrap ?? true) ? EditorView.lineWrapping : noExtension,
      ruler: column !== null ? this.rulers.get(column) : noExtension,
    };
  }

  private createEditorState(content: string, cursor?: number): EditorState {
    const p = this.props;
    const mode = p.mode;
    const degraded = !!p.degraded;
    const extensions = documentExtensions(
      {
        mode,
        degraded,
        preview: !!p.preview,
        readOnly: !!p.readOnly,
        languageSupport: mode === "code" && !degraded ? loadedLanguageSupport(p.languageName) : null,
        nativeHighlight: mode === "code" && degraded ? nativeHighlightField : undefined,
        documentPath: () => this.props.path,
        lineBreak: lineBreakOf(p.lineEnding),
      },
      this.wantedLayout(),
      this.offset,
      (view) => this.reportViewport(view),
      (edge) => this.props.onFileEdge?.(edge) ?? false,
    );
    const state = EditorState.create({ doc: content, extensions });
    if (cursor === undefined) return state;
    return state.update({ selection: EditorSelection.cursor(Math.min(cursor, state.doc.length)) }).state;
  }

  private createView(parent: HTMLElement, state: EditorState): EditorView {
    return new EditorView({
      state,
      parent,
      dispatchTransactions: (trs, view) => this.onTransactions(trs, view),
    });
  }

  private onTransactions(trs: readonly Transaction[], view: EditorView): void {
    view.update(trs);
    const docChanged = trs.some((tr) => tr.docChanged);
    if (docChanged) {
      const text = documentText(view.state.doc);
      this.lastKnownText = text;
      this.textCache = { doc: view.state.doc, text };
      if (!trs.every((tr) => tr.annotation(externalChangeAnnotation) === true)) this.props.onChange?.(text);
      // Bringing a shown document up to date is covered by the full highlight that follows.
      if (!this.showing) this.highlighter.onTransactions(trs);
    }
    if (docChanged || trs.some((tr) => tr.selection !== undefined)) this.reportCursor(view.state);
    if (trs.length > 0 && searchPanelOpen(trs[0].startState) && !searchPanelOpen(view.state)) this.props.onSearchPanelClosed?.();
    if (this.props.onSearchQueryChange && trs.some((tr) => tr.effects.some((e) => e.is(setSearchQuery)))) {
      const query = findQueryOf(view.state);
      if (!sameFindQuery(query, findQueryOf(trs[0].startState))) this.props.onSearchQueryChange(query);
    }
  }

  private reportCursor(state: EditorState): void {
    const head = state.selection.main.head;
    const line = state.doc.lineAt(head);
    this.props.onCursorChange?.(line.number, head - line.from + 1);
  }

  private reportViewport(view: EditorView): void {
    if (!this.props.degraded) return;
    const doc = view.state.doc;
    const first = doc.lineAt(Math.min(view.viewport.from, doc.length)).number - 1;
    const end = doc.lineAt(Math.min(view.viewport.to, doc.length)).number;
    this.props.onDegradedViewportLines?.(first, end, doc.lines);
  }

  private pruneCache(): void {
    const open = this.props.openDocIds;
    if (!open) return;
    for (const id of [...this.cache.keys()]) if (!open.includes(id)) this.cache.delete(id);
    for (const id of [...this.keptBreaks.keys()]) if (!open.includes(id)) this.keptBreaks.delete(id);
  }

  /** Shows the props' document; false when it was already shown as it is. */
  private show(parent: HTMLElement): boolean {
    const p = this.props;
    const configKey = configKeyOf(p);
    const shown = this.displayed;
    if (this.view && shown && shown.docId === p.docId && shown.configKey === configKey) return false;

    if (this.view && shown && shown.docId !== p.docId) {
      const stillOpen = !p.openDocIds || p.openDocIds.includes(shown.docId);
      if (stillOpen && this.view.state.doc.length <= maxCachedDocLength)
        this.cache.set(shown.docId, { state: this.view.state, configKey: shown.configKey });
      else if (stillOpen && this.view.state.field(lineBreakMarks, false)?.size)
        // Too large to keep whole: its marks are kept with the text they belong to, since after
        // edits the read's runs no longer fit it.
        this.keptBreaks.set(shown.docId, { text: this.lastKnownText, breaks: markedBreaks(this.view.state) });
    }

    const entry = this.cache.get(p.docId);
    this.cache.delete(p.docId);
    const kept = this.keptBreaks.get(p.docId);
    this.keptBreaks.delete(p.docId);
    let state: EditorState;
    const fromCache = !!entry && entry.configKey === configKey;
    if (entry && fromCache) {
      state = entry.state;
    } else {
      const sameDoc = this.view && shown?.docId === p.docId;
      state = this.createEditorState(p.content, sameDoc ? this.view!.state.selection.main.head : undefined);
      if (sameDoc) state = carryLineBreaks(this.view!.state, state);
      else if (kept && kept.text === p.content) state = state.update({ effects: setLineBreaks.of({ breaks: kept.breaks, whole: true }) }).state;
    }

    const before = this.view?.state ?? null;
    const focused = this.view?.root.activeElement ?? null;
    if (!this.view) this.view = this.createView(parent, state);
    else this.view.setState(state);
    this.displayed = { docId: p.docId, configKey };
    if (before) this.carrySearchPanel(before, focused);

    if (fromCache) {
      const text = state.doc.toString();
      this.showing = true;
      try {
        if (text !== p.content) dispatchExternalChanges(this.view, [minimalChange(text, p.content)]);
      } finally {
        this.showing = false;
      }
    }
    this.lastKnownText = p.content;

    // The same document in a new state (a reload that turned a window into a whole text, say)
    // sends no transaction: the status bar learns the cursor's place here.
    if (shown?.docId === p.docId) this.reportCursor(state);
    if (!fromCache && p.mode === "code" && !p.degraded && p.languageName) this.loadLanguage(p.docId, configKey);
    if (p.degraded) this.reportViewport(this.view);
    return true;
  }

  /**
   * A swapped-in state sends no transaction and has the search panel it had when it was cached,
   * or none: the panel is the window's, so it stays as the window has it, with the query the user
   * was looking at, and the keyboard stays where it was (in the panel's field if it was there).
   */
  private carrySearchPanel(before: EditorState, focused: Element | null): void {
    const view = this.view!;
    if (!this.props.searchPanel) {
      if (searchPanelOpen(view.state)) closeSearchPanel(view);
      return;
    }
    const windowQuery = this.props.searchQuery;
    const query = windowQuery
      ? searchQueryFor(view.state, windowQuery)
      : searchPanelOpen(before)
        ? getSearchQuery(before)
        : getSearchQuery(view.state);
    if (searchPanelOpen(view.state)) view.dispatch({ effects: setSearchQuery.of(query) });
    else openSearchPanelInPlace(view, query, focused);
    // The field that had the keyboard went with the old state's panel.
    if (focused && !focused.isConnected) view.dom.querySelector<HTMLElement>(".cm-search [main-field]")?.focus();
  }

  private loadLanguage(docId: string, configKey: string): void {
    loadLanguageSupport(this.props.languageName).then(
      (support) => {
        if (!support) return;
        const view = this.view;
        const shown = this.displayed;
        const effects = languageCompartment.reconfigure(support);
        if (view && shown && shown.docId === docId && shown.configKey === configKey) {
          if (languageCompartment.get(view.state) !== support) view.dispatch({ effects });
          return;
        }
        const cached = this.cache.get(docId);
        if (cached && cached.configKey === configKey)
          this.cache.set(docId, { state: cached.state.update({ effects }).state, configKey });
      },
      () => {
        // The document stays unhighlighted; a later show retries.
      },
    );
  }

  private layout(): void {
    const view = this.view;
    if (!view) return;
    const wanted = this.wantedLayout();
    const effects = [];
    if (wrapCompartment.get(view.state) !== wanted.wrap) effects.push(wrapCompartment.reconfigure(wanted.wrap));
    if (rulerCompartment.get(view.state) !== wanted.ruler) effects.push(rulerCompartment.reconfigure(wanted.ruler));
    // A reload may change the file's line endings and keep the history the state holds.
    const lineBreak = searchLineBreakOf(lineBreakOf(this.props.lineEnding));
    if (lineBreakCompartment.get(view.state) !== lineBreak) effects.push(lineBreakCompartment.reconfigure(lineBreak));
    if (effects.length) view.dispatch({ effects });
  }

  /** Marks the breaks of a mixed file where the editor holds its text as read; none once the file has one ending. */
  private markLineBreaks(): void {
    const view = this.view;
    const read = this.props.otherLineEndings ?? null;
    if (!view || this.props.degraded) return;
    if (read === null) {
      if (view.state.field(lineBreakMarks, false)?.size) view.dispatch({ effects: setLineBreaks.of({ breaks: [], whole: true }) });
      return;
    }
    if (view.state.doc.length !== read.text.length || documentText(view.state.doc) !== read.text) return;
    view.dispatch({ effects: setLineBreaks.of({ breaks: breaksFromRuns(view.state.doc, read.runs), whole: true }) });
  }

  private contentCheck(): void {
    const view = this.view;
    const content = this.props.content;
    if (!view || content === this.lastKnownText) return;
    const text = view.state.doc.toString();
    if (text !== content) dispatchExternalChanges(view, [minimalChange(text, content)]);
    this.lastKnownText = content;
  }

  private goToLine(line: number, column?: number): void {
    const view = this.view;
    if (!view) return;
    const doc = view.state.doc;
    const target = doc.line(Math.min(Math.max(Math.floor(line) || 1, 1), doc.lines));
    const offset = column === undefined ? 0 : Math.min(Math.max(Math.floor(column) - 1, 0), target.length);
    view.dispatch({ selection: EditorSelection.cursor(target.from + offset), scrollIntoView: true });
    view.focus();
  }

  private applyExternalChanges(changes: readonly EditorChange[], options?: { lineNumberOffset?: number }): string | null {
    if (options?.lineNumberOffset !== undefined) this.offset.value = options.lineNumberOffset;
    const view = this.view;
    if (!view) return null;
    if (changes.length > 0) dispatchExternalChanges(view, changes, { keepPlace: !!this.props.degraded });
    // The caller stores this text as the tab's content: the render it causes then finds the view
    // holding it without copying the document out again.
    this.lastKnownText = documentText(view.state.doc);
    return this.lastKnownText;
  }

  private replaceDocumentAsEdit(raw: string): boolean {
    const view = this.view;
    if (!view) return false;
    const { text, breaks } = fromFileText(raw, view.state.facet(searchLineBreak));
    const current = view.state.doc.toString();
    const marked = breaks.length > 0 || !!view.state.field(lineBreakMarks, false)?.size;
    const effects = marked ? setLineBreaks.of({ breaks, whole: true }) : [];
    if (current !== text || marked) view.dispatch({ changes: minimalChange(current, text), effects, userEvent: "input.replace" });
    return true;
  }

  private resetHistory(docId: string): void {
    if (this.view && this.displayed?.docId === docId) dispatchExternalChanges(this.view, [], { resetHistory: true });
    else this.cache.delete(docId);
  }
}

export const EditorPane = forwardRef<EditorPaneHandle, EditorPaneProps>(function EditorPane(props, ref) {
  const host = useRef<HTMLDivElement>(null);
  const controller = useRef<EditorController | null>(null);
  if (!controller.current) controller.current = new EditorController();
  const ctl = controller.current;
  ctl.props = props;
  ctl.offset.value = props.lineNumberOffset ?? 0;

  useImperativeHandle(ref, () => ctl.handle, [ctl]);
  useLayoutEffect(() => {
    if (host.current) ctl.afterRender(host.current);
  });
  useEffect(() => () => ctl.destroy(), [ctl]);

  return <div ref={host} className="quorlix-editor-pane" data-mode={props.mode} data-degraded={String(!!props.degraded)} />;
});
