// The editor's search panel with the window's pattern rules: a regular expression is read as the
// search of files on disk reads it (translated, see searchPattern.ts), a replacement's $1, ${1},
// $name and $$ are expanded as that search's replace expands them, and a pattern that either
// search refuses matches nothing and is said to be refused: the query field is marked, and the
// reason, in the disk search's words, shows in a status line of the panel.
import { EditorState, StateEffect, StateField, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { getSearchQuery, searchPanelOpen, SearchQuery, setSearchQuery } from "@codemirror/search";
import { errorText, replaceInBuffer } from "../native";
import { compileSearchPattern } from "./searchPattern";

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
  nextMatch(state: EditorState, from: number, to: number): unknown;
  prevMatch(state: EditorState, from: number, to: number): unknown;
  matchAll(state: EditorState, limit: number): unknown[] | null;
  highlight(state: EditorState, from: number, to: number, add: (from: number, to: number) => void): void;
  getReplacement(result: { match: RegExpExecArray }): string;
}
type Internal = { create(): QueryType; unquote(text: string): string };

/** Expands a replacement template as the disk search's replace does. */
export function expandReplacement(template: string, match: RegExpExecArray): string {
  const group = (name: string): string => {
    if (/^\d+$/.test(name)) return match[Number(name)] ?? "";
    return match.groups?.[name] ?? "";
  };
  return template.replace(/\$(?:(\$)|\{([^}]+)\}|([A-Za-z0-9_]+))/g, (whole, dollar, braced, bare) => {
    if (dollar) return "$";
    return group(braced ?? bare);
  });
}

/** A query of the editor's search whose regular expression is the translated one. */
export class PageSearchQuery extends SearchQuery {
  /** The pattern as the editor's engine runs it, or why it cannot. */
  readonly translated: { ok: true; source: string } | { ok: false; reason: string } | null;

  constructor(config: ConstructorParameters<typeof SearchQuery>[0]) {
    super(config);
    if (!this.regexp || !this.search) {
      this.translated = null;
      return;
    }
    const compiled = compileSearchPattern(this.search, "gmu");
    this.translated = compiled.ok ? { ok: true, source: compiled.regexp.source } : compiled;
    (this as { valid: boolean }).valid = this.translated.ok;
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
    return diskRefusal(state, this.search) ?? (this.translated?.ok === false ? this.translated.reason : null);
  }

  private runnable(): SearchQuery | null {
    if (!this.translated) return null;
    if (!this.translated.ok) return null;
    return new SearchQuery({
      search: this.translated.source,
      replace: this.replace,
      caseSensitive: this.caseSensitive,
      regexp: true,
      wholeWord: this.wholeWord,
      literal: this.literal,
      test: this.test,
    });
  }

  override getCursor(state: EditorState | Parameters<SearchQuery["getCursor"]>[0], from?: number, to?: number) {
    return (this.runnable() ?? new SearchQuery({ ...this, search: this.regexp ? "(?!)" : this.search })).getCursor(state, from, to);
  }

  /** The editor library's matching, run with the translated expression and this query's replacements. */
  create(): QueryType {
    const runnable = this.runnable();
    if (!this.regexp || !runnable) return (SearchQuery.prototype as unknown as Internal).create.call(this);
    const inner = (runnable as unknown as Internal).create();
    const pattern = this.search;
    const refused = (state: EditorState) => diskRefusal(state, pattern) !== null;
    const spec = this;
    return {
      spec,
      nextMatch: (state: EditorState, from: number, to: number) => (refused(state) ? null : inner.nextMatch(state, from, to)),
      prevMatch: (state: EditorState, from: number, to: number) => (refused(state) ? null : inner.prevMatch(state, from, to)),
      matchAll: (state: EditorState, limit: number) => (refused(state) ? [] : inner.matchAll(state, limit)),
      highlight: (state: EditorState, from: number, to: number, add: (from: number, to: number) => void) => {
        if (!refused(state)) inner.highlight(state, from, to, add);
      },
      getReplacement: (result: { match: RegExpExecArray }) => expandReplacement((spec as unknown as Internal).unquote(spec.replace), result.match),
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
  return [verdictField, pageQueries, refusalShown];
}
