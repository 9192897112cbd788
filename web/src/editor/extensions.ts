// The extension sets of the editor, chosen by the document's mode and flags.
import { Compartment, EditorState, Facet, Prec, type Extension } from "@codemirror/state";
import { EditorView, highlightActiveLine, keymap, lineNumbers, type KeyBinding } from "@codemirror/view";
import { defaultKeymap, historyKeymap } from "@codemirror/commands";
import { search, searchKeymap } from "@codemirror/search";
import { pageSearch, searchLineBreak } from "../search";
import { ensureSyntaxTree, Language, LanguageSupport, syntaxHighlighting, syntaxTree } from "@codemirror/language";
import { commonmarkLanguage, markdown } from "@codemirror/lang-markdown";
import { Autolink, Strikethrough, TaskList } from "@lezer/markdown";
import { historyCompartment, historyExtension } from "./externalChanges";
import { editorTheme, syntaxHighlightStyle } from "./theme";
import { languages } from "./languages";
import { settledParse } from "./settledParse";
import { imagePlugin } from "../markdown/images";
import { gfmTable, tableArrowKeys, tableCellClicks, tablePieceReuse, tablePieces } from "../markdown/tables";
import { lineEndsPastMarkup, markdownWysiwygPlugin } from "../markdown/live";

export type EditorMode = "markdown" | "code" | "plaintext";

/** A mutable number the gutter reads whenever it formats a line number. */
export interface OffsetHolder {
  value: number;
}

/** Gives other features the line-number offset of windowed documents. */
export const lineNumberOffset = Facet.define<() => number, () => number>({
  combine: (values) => values[values.length - 1] ?? (() => 0),
});

export const languageCompartment = new Compartment();
export const wrapCompartment = new Compartment();
export const rulerCompartment = new Compartment();
/** The line break the editor's search reads the text with; a reload may change it, keeping the history. */
export const lineBreakCompartment = new Compartment();

const lineBreaks = new Map<string, Extension>();

/** The search's line break of a document: its file's, for a window of a large file too (its lines come without their breaks). */
export function searchLineBreakOf(lineBreak: string | undefined): Extension {
  if (!lineBreak) return noExtension;
  let made = lineBreaks.get(lineBreak);
  if (!made) lineBreaks.set(lineBreak, (made = searchLineBreak.of(lineBreak)));
  return made;
}

/** The shared empty content of a compartment, so "nothing" is always the identical object. */
export const noExtension: Extension = [];

// Find, find next and previous are the page's own actions; the rest of the search keys stay.
const pageOwnedSearchKeys = new Set(["Mod-f", "F3", "Mod-g", "Mod-Alt-g"]);
const editorSearchKeymap: readonly KeyBinding[] = searchKeymap.filter((b) => !b.key || !pageOwnedSearchKeys.has(b.key));

export function baseExtensions(offset: OffsetHolder): Extension[] {
  return [
    lineNumbers({ formatNumber: (n) => String(n + offset.value) }),
    highlightActiveLine(),
    historyCompartment.of(historyExtension()),
    search(),
    pageSearch(),
    keymap.of([...defaultKeymap, ...historyKeymap, ...editorSearchKeymap]),
    editorTheme,
    syntaxHighlighting(syntaxHighlightStyle, { fallback: true }),
  ];
}

// The Markdown keys (Enter continuing a list or a quote) read the syntax tree, and an edit parses
// only as far as a few milliseconds allow: on a busy machine the tree may not reach the cursor
// yet, and Enter at the end of a list item would give a plain new line. Enter first has the parse
// catch up to the cursor, then leaves the key to the Markdown keymap.
const parseUpToTheCursor: KeyBinding = {
  key: "Enter",
  run: (view) => {
    const at = view.state.selection.main.head;
    if (syntaxTree(view.state).length < at && ensureSyntaxTree(view.state, at, 500)) view.dispatch({});
    return false;
  },
};

export function markdownSupport(): Extension {
  const support = markdown({
    base: commonmarkLanguage,
    extensions: [gfmTable, tablePieces, TaskList, Strikethrough, Autolink],
    codeLanguages: languages,
    addKeymap: true,
    pasteURLAsLink: true,
  });
  // The same language (its data, so its commands and key bindings still find it) over a parser
  // that takes long tables over piece by piece after an edit.
  const { data, parser, name } = support.language;
  return new LanguageSupport(new Language(data, tablePieceReuse(parser), [], name), [
    Prec.highest(keymap.of([parseUpToTheCursor])),
    support.support,
  ]);
}

/** The first or the last line of a file, as Ctrl+Home and Ctrl+End reach them. */
export type FileEdge = "first" | "last";

/**
 * Windowed documents: only LF separates lines, so a lone CR stays in the text (a line comes
 * without its LF or CRLF); pasted text brings LF only. The ends of the buffer are only the ends
 * of the loaded lines: Ctrl+Home and Ctrl+End ask for the file's own, and fall back to the
 * buffer's when that is not answered.
 */
export function windowedAdditions(onViewport: (view: EditorView) => void, onFileEdge?: (edge: FileEdge) => boolean): Extension[] {
  return [
    Prec.high(
      keymap.of([
        { key: "Mod-Home", run: () => onFileEdge?.("first") ?? false },
        { key: "Mod-End", run: () => onFileEdge?.("last") ?? false },
      ]),
    ),
    EditorState.lineSeparator.of("\n"),
    EditorView.clipboardInputFilter.of((text) => text.replace(/\r\n?/g, "\n")),
    EditorView.updateListener.of((update) => {
      if (update.viewportChanged || update.docChanged || update.geometryChanged) onViewport(update.view);
    }),
  ];
}

export interface DocumentConfig {
  mode: EditorMode;
  degraded: boolean;
  preview: boolean;
  readOnly: boolean;
  /** The language support for a code document, when already loaded. */
  languageSupport: Extension | null;
  /** Extra extensions of large code documents (native highlighting), when any. */
  nativeHighlight?: Extension;
  /** The document's path at the time of the call (images load relative to it); nothing when untitled. */
  documentPath?: () => string | undefined;
  /** The line break of the document's file, which the editor's search reads the text with. */
  lineBreak?: string;
}

export interface LayoutConfig {
  wrap: Extension;
  ruler: Extension;
}

export function documentExtensions(
  config: DocumentConfig,
  layout: LayoutConfig,
  offset: OffsetHolder,
  onViewport: (view: EditorView) => void,
  onFileEdge?: (edge: FileEdge) => boolean,
): Extension[] {
  const base = baseExtensions(offset);
  let set: Extension[];
  if (config.degraded) {
    set = [...base, windowedAdditions(onViewport, onFileEdge)];
    if (config.mode === "code" && config.nativeHighlight) set.push(config.nativeHighlight);
  } else if (config.mode === "markdown") {
    set = [
      ...base,
      markdownSupport(),
      imagePlugin(config.documentPath ?? (() => undefined)),
      ...markdownWysiwygPlugin(config.preview),
      // Where hidden markup or a drawn table stands, the cursor goes where the user points (a
      // press on a table is the cell's before anything else is asked about it), and Up and Down
      // go into a drawn table rather than over it.
      config.preview ? noExtension : [tableCellClicks, lineEndsPastMarkup, tableArrowKeys],
      EditorState.readOnly.of(config.preview),
      EditorView.editable.of(!config.preview),
    ];
  } else if (config.mode === "code") {
    set = [...base, languageCompartment.of(config.languageSupport ?? noExtension), settledParse()];
  } else {
    set = [...base, languageCompartment.of(noExtension)];
  }
  if (config.readOnly) set.push(Prec.highest(EditorState.readOnly.of(true)));
  set.push(lineBreakCompartment.of(searchLineBreakOf(config.lineBreak)));
  set.push(lineNumberOffset.of(() => offset.value));
  set.push(wrapCompartment.of(layout.wrap));
  set.push(rulerCompartment.of(layout.ruler));
  return set;
}
