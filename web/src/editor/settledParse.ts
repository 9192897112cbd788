// Colours of whole code documents once typing pauses. The editor's language support parses
// incrementally: an edit reuses the pieces of the previous tree that it did not touch. Around
// text the grammar cannot read (a string or comment left open, a bracket never closed) the
// parser's error recovery can take another path over reused pieces than over fresh text, so
// the tree, and with it the colours, drifts from that of the same text opened fresh; and the
// background parse has a time budget that a long run of edits on a large file spends, after
// which the text below the screen is not parsed again at all. A text just opened is no
// different: its first screen is parsed at once and the rest reuses that piece. So once typing
// pauses, and once a text is opened, the text is parsed from scratch in one go, in short slices,
// and when that tree is not the editor's the editor takes it; later edits reuse it as they
// would their own.
import { type EditorState, type Extension, type StateField, type Text } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { DocInput, Language, language, syntaxTree } from "@codemirror/language";
import { TreeFragment, type PartialParse, type Tree } from "@lezer/common";

/** Milliseconds without an edit before the text is parsed afresh. */
export const settleDelay = 300;

/**
 * Longer texts (UTF-16 units) keep the incremental tree. A fresh parse costs 1.4 to 4.5 s of the
 * page's time per megabyte of code on a loaded machine (Vitest, the five sources of the tests,
 * each ten times over): after every pause, in slices or not, that is too much beyond this.
 */
export const settledParseMaxLength = 500_000;

// One slice of the fresh parse, so that a key pressed meanwhile is not kept waiting.
const sliceMillis = 15;

// The language support keeps its parse in a state field that its package does not export; its
// own background parse hands a finished tree over the same way, by replacing the context's
// tree and letting the next transaction take it. (The package is pinned to one version; the
// seeded runs of the tests fail should that shape change.)
interface ParseState {
  context: { state: EditorState; tree: Tree; treeLen: number; fragments: readonly TreeFragment[]; parse: PartialParse | null };
}
const parseState = (Language as unknown as { state: StateField<ParseState> }).state;

/** Whether two trees have the same named nodes over the same ranges. */
function sameTree(a: Tree, b: Tree): boolean {
  if (a.length !== b.length) return false;
  const x = a.cursor();
  const y = b.cursor();
  for (;;) {
    if (x.type !== y.type || x.from !== y.from || x.to !== y.to) return false;
    const more = x.next();
    if (more !== y.next()) return false;
    if (!more) return true;
  }
}

/** Gives the editor `tree`, a complete parse of its current text. */
function handOver(view: EditorView, tree: Tree): void {
  const field = view.state.field(parseState, false);
  if (!field) return;
  const cx = field.context;
  if (cx.state.doc !== view.state.doc) return;
  cx.parse = null;
  cx.tree = tree;
  cx.treeLen = tree.length;
  cx.fragments = TreeFragment.addTree(tree);
  view.dispatch({});
}

class SettledParse {
  private timer: ReturnType<typeof setTimeout> | null = null;

  // A text just opened is parsed in pieces too (the first screen at once, the rest in the
  // background, reusing the first piece), so it settles the same way.
  constructor(private readonly view: EditorView) {
    this.schedule(settleDelay);
  }

  update(update: ViewUpdate): void {
    if (update.docChanged || update.startState.facet(language) !== update.state.facet(language)) this.schedule(settleDelay);
  }

  destroy(): void {
    this.stop();
  }

  private stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(delay: number, step: () => void = () => this.start()): void {
    this.stop();
    this.timer = setTimeout(() => {
      this.timer = null;
      step();
    }, delay);
  }

  private start(): void {
    const { state } = this.view;
    const lang = state.facet(language);
    if (!lang || state.doc.length > settledParseMaxLength) return;
    this.advance(state.doc, lang.parser.startParse(new DocInput(state.doc)));
  }

  private advance(doc: Text, parse: PartialParse): void {
    // An edit since the parse began schedules a new one.
    if (this.view.state.doc !== doc) return;
    const end = Date.now() + sliceMillis;
    let tree: Tree | null;
    while (!(tree = parse.advance())) {
      if (Date.now() > end) return this.schedule(0, () => this.advance(doc, parse));
    }
    const current = syntaxTree(this.view.state);
    if (current.length === doc.length && sameTree(current, tree)) return;
    handOver(this.view, tree);
  }
}

/** Parses a whole code document afresh once typing pauses, and shows that parse's colours. */
export function settledParse(): Extension {
  return settledParsePlugin;
}

const settledParsePlugin = ViewPlugin.fromClass(SettledParse);
