// The editor's search panel with the window's pattern rules: a query is read as the search of
// files on disk reads it (a literal one escaped, a regular expression translated, see
// searchPattern.ts, whole word as \b on both sides) and run over the text as the file holds it
// (pageMatches.ts); a replacement's $1, ${1}, $name, $$ and \n, \r, \t, \\ are expanded as that
// search's replace expands them; and a pattern that either search refuses matches nothing and is
// said to be refused: the query field is marked, and the reason, in the disk search's words,
// shows in a status line of the panel.
import { EditorState, StateEffect, StateField, type Extension, type Text } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { getSearchQuery, searchPanelOpen, SearchQuery, setSearchQuery } from "@codemirror/search";
import { errorText, replaceInBuffer } from "../native";
import { compileSearchPattern, searchPatternOf } from "./searchPattern";
import { SearchText, successiveMatches, type PageMatch, type SearchExpression } from "./pageMatches";
import { lineBreakTracking, ReplacementsWritten, searchLineBreak } from "./lineBreaks";

export { searchLineBreak };

/** The disk search's verdict on a pattern, asked once per pattern text. */
interface Verdict {
  pattern: string;
  refusal: string | null;
}

const setVerdict = StateEffect.define<Verdict>();
const verdictField = StateField.define<Verdict | null>({
  create: () => null,
  update: (value, tr) => tr.effects.reduce((v, e) => (e.is(setVerdict) ? e.value : v), value),
});

function diskRefusal(state: EditorState, pattern: string): string | null {
  const verdict = state.field(verdictField, false);
  return verdict && verdict.pattern === pattern ? verdict.refusal : null;
}

/** What the search library makes of a query to run it (its `create`, left out of its typings). */
interface QueryType {
  spec: SearchQuery;
  nextMatch(state: EditorState, from: number, to: number): Found | null;
  prevMatch(state: EditorState, from: number, to: number): Found | null;
  matchAll(state: EditorState, limit: number): Found[] | null;
  highlight(state: EditorState, from: number, to: number, add: (from: number, to: number) => void): void;
  getReplacement(result: Found): string;
}

/** A match as the search library takes it, with the text that replaces it. */
interface Found extends PageMatch {
  precise: true;
  /** The whole replacement, for matches joined because they share a line break. */
  insert?: string;
}

/** A compiled query and the text it runs over. */
interface Prepared extends SearchExpression {
  text: SearchText;
}

/** Characters of text either side of a window that its lookarounds see. */
const lookaround = 1024;
/** The first window of a search for the next or previous match, doubled until it settles one. */
const firstWindow = 16 * 1024;
/** A window this large is the whole text instead, made once per version. */
const wholeFrom = 1024 * 1024;
/** How far from a window's start a previous match must begin to be the whole text's. */
const windowSettle = 256;
/** Matches highlighted beyond the visible lines, for those that start or end out of sight. */
const highlightMargin = 250;

/** The matches of the whole text from an editor position on. */
function wholeMatches(p: Prepared, from: number, afterMatch: boolean, startOffset = p.text.offset(from)): Generator<RegExpExecArray> {
  const start = startOffset;
  return successiveMatches(p.re, p.text.text, start, afterMatch ? start : null, p.namesBreak);
}

/**
 * The matches of the text between editor positions `from` and `to`, from `start` on, read with
 * `lookaround` characters more either side; their `index` is an offset in the whole text.
 */
function* windowMatches(p: Prepared, from: number, to: number, start: number, afterMatch: boolean, startOffset = p.text.offset(start)): Generator<RegExpExecArray> {
  const length = p.text.doc.length;
  const window = p.text.slice(Math.max(0, from - lookaround), Math.min(length, to + lookaround));
  const at = startOffset - window.base;
  for (const m of successiveMatches(p.re, window.text, at, afterMatch ? at : null, p.namesBreak)) {
    m.index += window.base;
    yield m;
  }
}

function found(p: Prepared, m: RegExpExecArray): Found {
  return { ...p.text.pageMatch(m), precise: true };
}

/** The find panels' help on the replace field. */
export const replacementHelp =
  "With Regex: $1 or ${name} inserts a group, $0 the whole match, $$ a dollar sign, \\n a line break, \\t a tab, \\\\ a backslash. Without Regex the text goes in as it is typed.";

/** Expands a replacement template as the disk search's replace does. */
export function expandReplacement(template: string, match: RegExpExecArray): string {
  const group = (name: string): string => {
    if (/^\d+$/.test(name)) return match[Number(name)] ?? "";
    return match.groups?.[name] ?? "";
  };
  return template.replace(/\$(?:(\$)|\{([^}]+)\}|([A-Za-z0-9_]+))|\\([nrt\\])/g, (whole, dollar, braced, bare, escaped) => {
    if (escaped) return escaped === "n" ? "\n" : escaped === "r" ? "\r" : escaped === "t" ? "\t" : "\\";
    if (dollar) return "$";
    return group(braced ?? bare);
  });
}

/** A query of the editor's search, run as the disk search runs it. */
export class PageSearchQuery extends SearchQuery {
  /**
   * The last match Find Next or Previous gave when it takes half a CRLF break: the matches on the
   * CR and on the LF of one break are two, over the same range of the editor.
   */
  private landing: { doc: Text; from: number; to: number; start: number; end: number } | null = null;
  /** The texts its replacements wrote, which keep the kind of each line break in them. */
  readonly written = new ReplacementsWritten();
  /** The pattern as the editor's engine runs it, or why it cannot; null for an empty query. */
  readonly compiled: ReturnType<typeof compileSearchPattern> | null;

  constructor(config: ConstructorParameters<typeof SearchQuery>[0]) {
    super(config);
    if (!this.search) {
      this.compiled = null;
      return;
    }
    this.compiled = compileSearchPattern(searchPatternOf(this.search, this.regexp, this.wholeWord), { caseSensitive: this.caseSensitive });
    (this as { valid: boolean }).valid = this.compiled.ok;
  }

  static of(query: SearchQuery): PageSearchQuery {
    if (query instanceof PageSearchQuery) return query;
    return new PageSearchQuery({
      search: query.search,
      replace: query.replace,
      caseSensitive: query.caseSensitive,
      regexp: query.regexp,
      wholeWord: query.wholeWord,
      literal: query.literal,
      test: query.test,
    });
  }

  /** The refusal of this pattern: the disk search's once it has answered, else the page's own. */
  refusal(state: EditorState): string | null {
    if (!this.regexp || !this.search) return null;
    return diskRefusal(state, this.search) ?? (this.compiled?.ok === false ? this.compiled.reason : null);
  }

  /** The replacement of one match. */
  replacementFor(match: RegExpExecArray): string {
    return this.regexp ? expandReplacement(this.replace, match) : this.replace;
  }

  /** The expression to run and the text to run it over; null when the query matches nothing. */
  private prepared(state: EditorState): Prepared | null {
    if (!this.compiled?.ok) return null;
    if (this.regexp && diskRefusal(state, this.search) !== null) return null;
    // A fresh expression each run: a search may be left half way and another one begun.
    return { re: new RegExp(this.compiled.regexp), namesBreak: this.compiled.namesBreak, text: SearchText.of(state) };
  }

  /** The matches from `from` (an editor position) on, in the editor's positions, over the whole text. */
  *matches(state: EditorState, from = 0, afterMatch = false): Generator<Found> {
    const p = this.prepared(state);
    if (!p) return;
    for (const m of wholeMatches(p, from, afterMatch)) yield found(p, m);
  }

  /**
   * The first match from `from` on (after a match ending there when `afterMatch`), or null, or
   * null too when it starts after `limit`. Searched in a window of the text after `from`, grown
   * until a match in it ends short of its end, and at last in the whole text: a match found far
   * from the window's edge is the one the whole text gives.
   */
  firstMatch(state: EditorState, from: number, afterMatch: boolean, limit = state.doc.length, resume?: number): Found | null {
    const p = this.prepared(state);
    if (!p) return null;
    // After a match that ends inside a CRLF break (on its CR), the search goes on from its LF.
    const start = resume ?? p.text.offset(from);
    const length = state.doc.length;
    if (!p.re.sticky) {
      for (let size = firstWindow; size < wholeFrom; size *= 2) {
        const to = Math.min(length, from + size);
        const n = windowMatches(p, from, to, from, afterMatch, start).next();
        if (n.done ? to === length : to === length || n.value.index + n.value[0].length <= p.text.offset(to)) {
          const m = n.done ? null : found(p, n.value);
          return m && m.from <= limit ? m : null;
        }
      }
    }
    const n = wholeMatches(p, from, afterMatch, start).next();
    if (n.done) return null;
    const m = found(p, n.value);
    return m.from <= limit ? m : null;
  }

  /**
   * The last match that ends at `before` or earlier and starts at `floor` or later, leaving out
   * the range `skip`. Searched in windows before `before` that double, each begun at a line's
   * start, and at last in the whole text.
   */
  lastMatch(state: EditorState, before: number, floor: number, skip: { from: number; to: number }, landed?: { start: number; end: number }): Found | null {
    const p = this.prepared(state);
    if (!p) return null;
    // Before a match that begins inside a CRLF break (on its LF), the one on its CR may end.
    const end = landed && before === skip.from ? landed.start : p.text.offset(before);
    const skipped = landed ?? { start: p.text.offset(skip.from), end: p.text.offset(skip.to) };
    const low = p.text.offset(floor);
    let spans = false;
    const lastOf = (matches: Iterable<RegExpExecArray>): Found | null => {
      // Matches follow each other without overlaps: their ends grow. Of the last two, one is not `skip`.
      let last: RegExpExecArray | null = null;
      let previous: RegExpExecArray | null = null;
      spans = false;
      for (const m of matches) {
        if (m.index + m[0].length > end) break;
        spans ||= /[\n\r]/.test(m[0]);
        if (m.index < low) continue;
        previous = last;
        last = m;
      }
      for (const m of [last, previous]) {
        if (!m) return null;
        if (!(m.index === skipped.start && m.index + m[0].length === skipped.end)) return found(p, m);
      }
      return null;
    };
    if (!p.re.sticky) {
      for (let size = firstWindow; size < wholeFrom; size *= 2) {
        const from = before - size <= 0 ? 0 : state.doc.lineAt(before - size).from;
        const m = lastOf(windowMatches(p, from, before, from, false));
        if (from === 0) return m;
        // A run of matches begun at a line's start is the whole text's run unless a match of the
        // whole text takes in the break before it: taken as so when none in the window takes in one.
        if (m && !spans && m.match.index >= p.text.offset(from) + windowSettle) return m;
      }
    }
    return lastOf(wholeMatches(p, 0, false));
  }

  /** Where in the text the match landed on at this range is, when it takes half a break. */
  private landedAt(state: EditorState, from: number, to: number): { start: number; end: number } | undefined {
    const l = this.landing;
    return l && l.doc === state.doc && l.from === from && l.to === to ? l : undefined;
  }

  private land(state: EditorState, m: Found): Found {
    const half = m.before !== "" || m.after !== "";
    this.landing = half ? { doc: state.doc, from: m.from, to: m.to, start: m.match.index, end: m.match.index + m.match[0].length } : null;
    return m;
  }

  override getCursor(state: EditorState | Parameters<SearchQuery["getCursor"]>[0], from = 0, to?: number) {
    const st = state instanceof EditorState ? state : EditorState.create({ doc: state as never });
    const end = to ?? st.doc.length;
    const all = this.matches(st, from);
    const cursor = {
      done: false,
      value: { from: 0, to: 0, match: null as RegExpExecArray | null },
      next() {
        const n = all.next();
        if (n.done || n.value.to > end) cursor.done = true;
        else cursor.value = { from: n.value.from, to: n.value.to, match: n.value.match };
        return cursor;
      },
      [Symbol.iterator]() {
        return { next: () => (cursor.next().done ? { done: true as const, value: undefined } : { done: false as const, value: cursor.value }) };
      },
    };
    return cursor as unknown as ReturnType<SearchQuery["getCursor"]>;
  }

  /** The editor library's matching, run by this query's own rules. */
  create(): QueryType {
    const spec = this;
    return {
      spec,
      nextMatch: (state, curFrom, curTo) => {
        const landed = spec.landedAt(state, curFrom, curTo);
        const next = spec.firstMatch(state, curTo, curFrom < curTo || !!landed, state.doc.length, landed?.end);
        if (next) return spec.land(state, next);
        const wrapped = spec.firstMatch(state, 0, false, curFrom);
        return wrapped && !(wrapped.from === curFrom && wrapped.to === curTo) ? spec.land(state, wrapped) : null;
      },
      prevMatch: (state, curFrom, curTo) => {
        const skip = { from: curFrom, to: curTo };
        const landed = spec.landedAt(state, curFrom, curTo);
        const m = spec.lastMatch(state, curFrom, 0, skip, landed) ?? spec.lastMatch(state, state.doc.length, curTo, skip, landed);
        return m && spec.land(state, m);
      },
      matchAll: (state, limit) => {
        const out: Found[] = [];
        for (const m of spec.matches(state)) {
          if (out.length >= limit) return null;
          const prev = out[out.length - 1];
          // Two matches that each take half of one CRLF break: one change, as the text is one.
          if (prev && m.from < prev.to) {
            const text = SearchText.of(state).text;
            const between = text.slice(prev.match.index + prev.match[0].length, m.match.index);
            const head = prev.insert ?? prev.before + spec.replacementFor(prev.match);
            out[out.length - 1] = { ...prev, to: m.to, insert: head + between + spec.replacementFor(m.match) + m.after };
            continue;
          }
          out.push(m);
        }
        return out;
      },
      highlight: (state, from, to, add) => {
        // Only the visible lines and a margin: the matches of a window are those of the whole
        // text but for lookarounds and long matches at its edges, which only mark the text.
        const p = spec.prepared(state);
        if (!p) return;
        // From a line's start where it is near: a run of matches begun mid-line may step
        // differently (aa in aaa) from the whole text's.
        const start = Math.max(0, from - highlightMargin - lookaround, state.doc.lineAt(Math.max(0, from - highlightMargin)).from);
        const end = Math.min(state.doc.length, to + highlightMargin);
        const last = p.text.offset(end);
        for (const m of windowMatches(p, start, end, start, false)) {
          if (m.index > last) break;
          const f = found(p, m);
          add(f.from, f.to);
        }
      },
      getReplacement: (result) => {
        const text = result.insert ?? result.before + spec.replacementFor(result.match) + result.after;
        spec.written.note(result.from, result.to, text);
        return text;
      },
    };
  }
}

// Every query the panel or the window sets becomes a PageSearchQuery: the last query effect of a
// transaction is the one the search takes.
const pageQueries = EditorState.transactionExtender.of((tr) => {
  let last: SearchQuery | null = null;
  for (const e of tr.effects) if (e.is(setSearchQuery)) last = e.value;
  if (!last || last instanceof PageSearchQuery) return null;
  return { effects: setSearchQuery.of(PageSearchQuery.of(last)) };
});

/** Asks the disk search about each new regular expression, and marks the field and says why when refused. */
const refusalShown = ViewPlugin.fromClass(
  class {
    private asked: string | null = null;
    private status: HTMLElement | null = null;

    constructor(readonly view: EditorView) {
      this.schedule();
    }

    update(update: ViewUpdate) {
      const before = update.startState;
      const after = update.state;
      if (getSearchQuery(before) === getSearchQuery(after) && searchPanelOpen(before) === searchPanelOpen(after) && before.field(verdictField, false) === after.field(verdictField, false))
        return;
      this.schedule();
    }

    /** After the update, when the panel that opens with it is in the page. */
    private schedule() {
      this.view.requestMeasure({ key: this, read: () => null, write: () => this.sync() });
    }

    private sync() {
      const state = this.view.state;
      const query = getSearchQuery(state);
      const open = searchPanelOpen(state);
      const field = open ? this.view.dom.querySelector<HTMLInputElement>(".cm-search [main-field]") : null;
      this.view.dom.querySelector<HTMLInputElement>(".cm-search input[name=replace]")?.setAttribute("title", replacementHelp);
      const refusal = open && query instanceof PageSearchQuery ? query.refusal(state) : null;
      if (field) {
        field.classList.toggle("quorlix-find-invalid", refusal !== null);
        if (refusal !== null) field.setAttribute("aria-invalid", "true");
        else field.removeAttribute("aria-invalid");
      }
      this.showStatus(open ? refusal : null);
      if (open && query.regexp && query.search && this.asked !== query.search && diskRefusal(state, query.search) === null) this.ask(query);
    }

    private showStatus(text: string | null) {
      const panel = this.view.dom.querySelector<HTMLElement>(".cm-search");
      if (!text || !panel) {
        this.status?.remove();
        this.status = null;
        return;
      }
      if (!this.status || !panel.contains(this.status)) {
        this.status?.remove();
        this.status = document.createElement("div");
        this.status.className = "quorlix-find-replace-status";
        this.status.setAttribute("role", "status");
        panel.appendChild(this.status);
      }
      this.status.textContent = text;
    }

    /** The disk search compiles the pattern: replacing in an empty text answers only whether it can. */
    private ask(query: SearchQuery) {
      const pattern = query.search;
      this.asked = pattern;
      const options = { isRegex: true, caseSensitive: query.caseSensitive, wholeWord: false };
      replaceInBuffer("", pattern, options, "", 0, true).then(
        () => this.answer({ pattern, refusal: null }),
        (e) => this.answer({ pattern, refusal: errorText(e) }),
      );
    }

    private answer(verdict: Verdict) {
      const query = getSearchQuery(this.view.state);
      if (query.search !== verdict.pattern) return;
      // Only a refused pattern counts: a failed call tells nothing about the pattern.
      const refusal = verdict.refusal?.startsWith("invalid search pattern:") ? verdict.refusal : null;
      if (refusal === null) return;
      // The same query again, so that the highlights are drawn anew with the verdict.
      this.view.dispatch({ effects: [setVerdict.of({ pattern: verdict.pattern, refusal }), setSearchQuery.of(new PageSearchQuery({ ...query }))] });
    }

    destroy() {
      this.status?.remove();
    }
  },
);

export function pageSearch(): Extension {
  return [verdictField, pageQueries, refusalShown, lineBreakTracking()];
}
