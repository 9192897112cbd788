// Highlighting of windowed code documents from the native incremental parser. The page sends
// the window's whole text once, then each batch of edits as one syntax edit, with at most one
// request in flight; edits made meanwhile are composed and sent after its answer. Answers
// carry UTF-8 byte offsets into the text that was sent; they are turned into editor positions
// in one pass and mapped through whatever was typed since the request left.
//
// An incremental parse can end with another tree than a parse from scratch, so when typing
// pauses the page asks the native side to parse afresh and to answer where its marks differ.
// A failed or refused call leaves the native side's text in doubt: the page then starts again
// from a full highlight.
import { ChangeSet, StateEffect, StateField, type Text, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import {
  applySyntaxEdit,
  getSyntaxHighlights,
  settleSyntaxHighlights,
  type HighlightResponse,
  type HighlightToken,
  type SettledHighlights,
  type SyntaxEdit,
} from "../native";
import { byteOffsetsToPositions, utf8Length } from "./utf8Offsets";

export { byteOffsetsToPositions, utf8Length } from "./utf8Offsets";

/** The languages whose windowed documents the page highlights natively. */
export const nativeHighlightLanguages: readonly string[] = [
  "Rust",
  "JavaScript",
  "JavaScript (JSX)",
  "TypeScript",
  "TypeScript (TSX)",
  "Python",
  "JSON",
];

export function usesNativeHighlight(mode: string, degraded: boolean, languageName: string | null | undefined): boolean {
  return mode === "code" && degraded && !!languageName && nativeHighlightLanguages.includes(languageName);
}

/**
 * The longest window text (UTF-16 units) sent to be parsed. A window of a few thousand lines of
 * code is well under it; a window holding a line too long to load whole (16 MiB of minified JSON)
 * is far over, and its parse tree took the program past 1.5 GB and growing. Such a text is shown
 * unhighlighted, as any text the page cannot colour.
 */
export const nativeHighlightMaxChars = 2 * 1024 * 1024;

function highlights(target: HighlightTarget | null, doc: Text): target is HighlightTarget {
  return !!target && usesNativeHighlight(target.mode, target.degraded, target.languageName) && doc.length <= nativeHighlightMaxChars;
}

/**
 * The native parse state's key: the document's path (or id, untitled), per window, so two
 * windows showing one file never edit each other's tree. The file name stays the last
 * '/'-separated part, which is what the native side detects the language from.
 */
export function nativeDocumentKey(windowLabel: string, path: string | null | undefined, docId: string): string {
  return `${windowLabel}:${path ?? docId}`;
}

export function captureClass(capture: string): string {
  const dot = capture.indexOf(".");
  return `cm-ts-${dot < 0 ? capture : capture.slice(0, dot)}`;
}

export const setNativeHighlights = StateEffect.define<DecorationSet>({ map: (set, changes) => set.map(changes) });

export interface HighlightPatch {
  from: number;
  to: number;
  decorations: DecorationSet;
}

export const patchNativeHighlights = StateEffect.define<HighlightPatch>({
  map: (p, changes) => ({
    from: changes.mapPos(p.from, -1),
    to: changes.mapPos(p.to, 1),
    decorations: p.decorations.map(changes),
  }),
});

/** The native highlight marks of a windowed code document. */
export const nativeHighlightField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(set, tr) {
    let value = set.map(tr.changes);
    for (const effect of tr.effects) {
      if (effect.is(setNativeHighlights)) {
        value = effect.value;
      } else if (effect.is(patchNativeHighlights)) {
        const { from, to, decorations } = effect.value;
        const added: ReturnType<Decoration["range"]>[] = [];
        decorations.between(from, to, (f, t, d) => void added.push(d.range(f, t)));
        value = value.update({ filter: (f, t) => t < from || f > to, filterFrom: from, filterTo: to, add: added, sort: true });
      }
    }
    return value;
  },
  provide: (field) => EditorView.decorations.from(field),
});

const marks = new Map<string, Decoration>();
function markFor(capture: string): Decoration {
  const cls = captureClass(capture);
  let mark = marks.get(cls);
  if (!mark) {
    mark = Decoration.mark({ class: cls });
    marks.set(cls, mark);
  }
  return mark;
}

export function tokensToDecorations(tokens: readonly HighlightToken[], text: string): DecorationSet {
  const kept = tokens.filter((t) => t.endByte > t.startByte);
  const offsets = new Array<number>(kept.length * 2);
  kept.forEach((t, i) => {
    offsets[2 * i] = t.startByte;
    offsets[2 * i + 1] = t.endByte;
  });
  const positions = byteOffsetsToPositions(text, offsets);
  const ranges = [];
  for (let i = 0; i < kept.length; i++) {
    const from = positions[2 * i];
    const to = positions[2 * i + 1];
    if (to > from) ranges.push(markFor(kept[i].capture).range(from, to));
  }
  ranges.sort((a, b) => a.from - b.from || a.to - b.to);
  return Decoration.set(ranges, true);
}

/**
 * One syntax edit spanning every change from `before` to `after`, or null when nothing changed.
 * `afterText` is `after` as one string, when the caller has it. Only the text before the first
 * change is measured whole (it is the same in both texts); the rest are the changed span and
 * line-local slices.
 */
export function buildSyntaxEdit(before: Text, after: Text, changes: ChangeSet, afterText?: string): SyntaxEdit | null {
  if (changes.empty) return null;
  let start = Infinity;
  let oldEnd = -1;
  let newEnd = -1;
  changes.iterChangedRanges((fromA, toA, _fromB, toB) => {
    start = Math.min(start, fromA);
    oldEnd = Math.max(oldEnd, toA);
    newEnd = Math.max(newEnd, toB);
  });
  const startByte = utf8Length(afterText !== undefined ? afterText.slice(0, start) : after.sliceString(0, start));
  const point = (doc: Text, pos: number) => {
    const line = doc.lineAt(pos);
    return { row: line.number - 1, col: utf8Length(doc.sliceString(line.from, pos)) };
  };
  const s = point(before, start);
  const o = point(before, oldEnd);
  const n = point(after, newEnd);
  return {
    startByte,
    oldEndByte: startByte + utf8Length(before.sliceString(start, oldEnd)),
    newEndByte: startByte + utf8Length(after.sliceString(start, newEnd)),
    startRow: s.row,
    startCol: s.col,
    oldEndRow: o.row,
    oldEndCol: o.col,
    newEndRow: n.row,
    newEndCol: n.col,
  };
}

/**
 * The effect that brings an answer onto the document: `text` is what was sent, `since` the
 * changes made to it before the answer came.
 */
export function highlightEffect(response: HighlightResponse, text: string, since: ChangeSet): StateEffect<unknown> {
  if (!response.supported) return setNativeHighlights.of(Decoration.none);
  const decorations = tokensToDecorations(response.tokens, text).map(since);
  const range = response.changedRange;
  if (!range) return setNativeHighlights.of(decorations);
  const [from, to] = byteOffsetsToPositions(text, [range.startByte, range.endByte]);
  return patchNativeHighlights.of({ from: since.mapPos(from, -1), to: since.mapPos(to, 1), decorations });
}

export interface HighlightTarget {
  mode: string;
  degraded: boolean;
  languageName: string;
  key: string;
}

export interface NativeHighlightHost {
  view(): EditorView | null;
  /** The current props' document, or null when the view does not show it. */
  target(): HighlightTarget | null;
  /** The whole text as it is sent. */
  textOf(doc: Text): string;
}

/**
 * Counters for the page benchmark: requests sent, and when the last answer was on screen (the
 * task after the frame that drew it). Plain numbers, so nothing grows while a session lasts.
 */
export const nativeHighlightStats = { requests: 0, settles: 0, shownAt: 0 };
if (typeof window !== "undefined") (window as { __quorlixNativeHighlightStats?: typeof nativeHighlightStats }).__quorlixNativeHighlightStats = nativeHighlightStats;

function noteShown(): void {
  if (typeof requestAnimationFrame !== "function") return;
  requestAnimationFrame(() => setTimeout(() => (nativeHighlightStats.shownAt = performance.now()), 0));
}

interface Pending {
  base: Text;
  changes: ChangeSet;
}

/** Changes made to a sent text while its answer is awaited. */
interface Tracker {
  changes: ChangeSet;
}

/** The request side of native highlighting, one per editor. */
export class NativeHighlighter {
  private pending: Pending | null = null;
  private inFlight = false;
  /** A request failed: the native parse state or the marks may not match the text. */
  private stale = false;
  private generation = 0;
  private readonly trackers = new Set<Tracker>();

  private settleTimer: ReturnType<typeof setTimeout> | null = null;
  private settleDue = false;
  /**
   * How long the last parse of the whole text took, answer included. A key typed while a pause's
   * parse runs waits for it to give way and is then parsed on a machine it has just shared, so a
   * pause lasts at least twice that: in a large window (a megabyte of code parses in about half a
   * second) someone typing with short rests is then not slowed by a parse on every key.
   */
  private wholeMs = 0;

  /** `pauseMs`: how long typing rests before the native side puts the marks right. */
  constructor(
    private readonly host: NativeHighlightHost,
    private readonly pauseMs = 300,
  ) {}

  /** A document was (re)shown, or the editor goes: earlier edits and outstanding answers no longer apply. */
  reset(): void {
    this.generation += 1;
    this.pending = null;
    this.stale = false;
    this.settleDue = false;
    if (this.settleTimer !== null) clearTimeout(this.settleTimer);
    this.settleTimer = null;
    this.wholeMs = 0;
    this.trackers.clear();
  }

  /** The composed changes of one batch of transactions. */
  onTransactions(trs: readonly Transaction[]): void {
    if (!trs.length) return;
    const changes = trs.reduce((all, tr) => all.compose(tr.changes), ChangeSet.empty(trs[0].startState.doc.length));
    if (changes.empty) return;
    for (const t of this.trackers) t.changes = t.changes.compose(changes);
    const target = this.host.target();
    if (!highlights(target, trs[trs.length - 1].state.doc)) {
      // Past the bound, edits are not followed: should the text come back under it, it is
      // highlighted whole again.
      this.pending = null;
      this.stale = true;
      return;
    }
    if (this.pending) this.pending.changes = this.pending.changes.compose(changes);
    else this.pending = { base: trs[0].startState.doc, changes };
    this.schedule();
    this.armSettle();
  }

  private armSettle(): void {
    this.settleDue = false;
    if (this.settleTimer !== null) clearTimeout(this.settleTimer);
    this.settleTimer = setTimeout(() => {
      this.settleTimer = null;
      void this.settle();
    }, Math.max(this.pauseMs, 2 * this.wholeMs));
  }

  /**
   * Typing paused: the native side parses the text afresh and answers where the marks differ
   * from that, as an edit's answer. It runs between edits only; an edit made meanwhile is sent
   * after it and answered after it, so the answer is mapped like any late one.
   */
  async settle(): Promise<void> {
    if (this.inFlight || this.pending || this.scheduled) {
      // Typing has paused, but its last answers are still coming: settle once they are in.
      this.settleDue = true;
      return;
    }
    this.settleDue = false;
    const view = this.host.view();
    const target = this.host.target();
    if (!view || !highlights(target, view.state.doc)) return;
    if (this.stale) {
      this.schedule();
      return;
    }
    const generation = this.generation;
    const text = this.host.textOf(view.state.doc);
    const tracker = this.track(view.state.doc);
    let answer: SettledHighlights;
    const started = performance.now();
    try {
      nativeHighlightStats.settles += 1;
      answer = await settleSyntaxHighlights(target.key, text);
    } catch {
      if (generation === this.generation) {
        this.stale = true;
        this.schedule();
      }
      return;
    } finally {
      this.trackers.delete(tracker);
    }
    if (generation !== this.generation || this.host.view() !== view) return;
    // One given up ran only part of its parse: the whole parse takes at least as long.
    const took = performance.now() - started;
    this.wholeMs = answer.settled ? took : Math.max(this.wholeMs, took);
    // Given up for a call that came after it: edits made since ask again themselves.
    if (!answer.settled) {
      if (tracker.changes.empty) this.armSettle();
      return;
    }
    if (answer.highlights) this.apply(view, answer.highlights, text, tracker.changes);
  }

  private scheduled = false;

  /**
   * The loop starts after the frame that shows the edit, so building and posting the request
   * (the whole window's text) never delays the keystroke's own frame.
   */
  private schedule(): void {
    if (this.scheduled || this.inFlight) return;
    this.scheduled = true;
    const run = () => {
      this.scheduled = false;
      void this.sync();
    };
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(run, 0));
    else setTimeout(run, 0);
  }

  private track(doc: Text): Tracker {
    const tracker = { changes: ChangeSet.empty(doc.length) };
    this.trackers.add(tracker);
    return tracker;
  }

  private apply(view: EditorView, response: HighlightResponse, text: string, since: ChangeSet): void {
    if (!view.state.field(nativeHighlightField, false)) return;
    view.dispatch({ effects: highlightEffect(response, text, since) });
    noteShown();
  }

  /** The whole text, parsed from scratch; run after a document is shown. */
  async fullHighlight(): Promise<void> {
    const view = this.host.view();
    const target = this.host.target();
    if (!view || !target) return;
    if (!highlights(target, view.state.doc)) {
      if (view.state.field(nativeHighlightField, false)) view.dispatch({ effects: setNativeHighlights.of(Decoration.none) });
      return;
    }
    await this.highlightWhole(view, target);
  }

  /**
   * Sends the current text for a full highlight and applies the answer; whether it was
   * answered. Edits not yet sent are in that text, so they are dropped; a failure leaves the
   * marks in doubt until a full highlight gets through.
   */
  private async highlightWhole(view: EditorView, target: HighlightTarget): Promise<boolean> {
    const generation = this.generation;
    const text = this.host.textOf(view.state.doc);
    const tracker = this.track(view.state.doc);
    this.pending = null;
    this.stale = false;
    let response: HighlightResponse;
    const started = performance.now();
    try {
      nativeHighlightStats.requests += 1;
      response = await getSyntaxHighlights(target.key, text);
    } catch {
      if (generation === this.generation) this.stale = true;
      return false;
    } finally {
      this.trackers.delete(tracker);
    }
    if (generation !== this.generation || this.host.view() !== view) return true;
    this.wholeMs = performance.now() - started;
    this.apply(view, response, text, tracker.changes);
    return true;
  }

  /** The edit loop: one request in flight, the next one composed from everything typed meanwhile. */
  async sync(): Promise<void> {
    if (this.inFlight) return;
    this.inFlight = true;
    try {
      for (;;) {
        const edit = this.pending;
        this.pending = null;
        if (!edit && !this.stale) return;
        const view = this.host.view();
        const target = this.host.target();
        if (!view || !highlights(target, view.state.doc)) return;
        if (!edit || this.stale) {
          // The native side may hold another text than the edits assume: start again from the
          // whole text, and should that fail too, wait for the next edit to try again.
          if (!(await this.highlightWhole(view, target))) return;
          continue;
        }
        const doc = view.state.doc;
        if (edit.changes.empty) continue;
        const text = this.host.textOf(doc);
        const syntaxEdit = buildSyntaxEdit(edit.base, doc, edit.changes, text);
        if (!syntaxEdit) continue;
        const generation = this.generation;
        const tracker = this.track(doc);
        let response: HighlightResponse;
        try {
          nativeHighlightStats.requests += 1;
          response = await applySyntaxEdit(target.key, text, syntaxEdit);
        } catch {
          // Refused or failed: the native tree did not take this edit, so no later edit fits it.
          if (generation === this.generation) this.stale = true;
          continue;
        } finally {
          this.trackers.delete(tracker);
        }
        // Another document (or view) took over meanwhile: this answer is not for it, but edits
        // made to the new one since are still sent.
        if (generation !== this.generation || this.host.view() !== view) continue;
        this.apply(view, response, text, tracker.changes);
      }
    } finally {
      this.inFlight = false;
      if (this.settleDue && !this.pending) void this.settle();
    }
  }
}
