// Random edits through the edit loop, against a stand-in for the native parser that answers as
// the native side does: the changed range covers the edit and every place whose syntax changed,
// and the tokens are all those touching it (with, now and then, whole matches reaching beyond).
// After the answers are in, the marks must be those of a fresh highlight of the same text.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { bridge, flush, installBridge } from "../testing/fakeBridge";
import { NativeHighlighter, nativeHighlightField, tokensToDecorations, utf8Length } from "./nativeHighlight";
import type { HighlightResponse, HighlightToken, SyntaxEdit } from "../native";

/** A small lexer with what makes highlighting depend on more than the token: keywords, a call
 *  decided by the next character, strings that run to the end of the line. Offsets in bytes. */
function lex(text: string): HighlightToken[] {
  const out: HighlightToken[] = [];
  const push = (from: number, to: number, capture: string) =>
    out.push({ startByte: utf8Length(text.slice(0, from)), endByte: utf8Length(text.slice(0, to)), capture });
  const lineEnd = (from: number) => (text.indexOf("\n", from) < 0 ? text.length : text.indexOf("\n", from));
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (text.startsWith("//", i)) {
      push(i, lineEnd(i), "comment");
      i = lineEnd(i);
    } else if (c === '"') {
      const close = text.indexOf('"', i + 1);
      const end = close >= 0 && close < lineEnd(i) ? close + 1 : lineEnd(i);
      push(i, end, "string");
      i = end;
    } else if (/[0-9]/.test(c)) {
      const m = /^[0-9.]+/.exec(text.slice(i))![0];
      push(i, i + m.length, "number");
      i += m.length;
    } else if (/[A-Za-z_é]/.test(c)) {
      const m = /^[A-Za-z_é0-9]+/.exec(text.slice(i))![0];
      const next = text[i + m.length];
      const capture = ["fn", "let", "if", "return"].includes(m)
        ? "keyword"
        : next === "("
          ? "function.call"
          : /^[A-Z]/.test(m)
            ? "type"
            : "variable";
      push(i, i + m.length, capture);
      i += m.length;
    } else if ("(){}".includes(c)) {
      push(i, i + 1, "punctuation.bracket");
      i++;
    } else if (";,".includes(c)) {
      push(i, i + 1, "punctuation.delimiter");
      i++;
    } else if ("=+".includes(c)) {
      push(i, i + 1, "operator");
      i++;
    } else {
      i++;
    }
  }
  return out.sort((a, b) => a.startByte - b.startByte || a.endByte - b.endByte);
}

/** A byte offset through an edit, as the editor maps a position. */
function mapByte(pos: number, assoc: number, e: SyntaxEdit): number {
  if (pos < e.startByte) return pos;
  if (pos > e.oldEndByte) return pos - e.oldEndByte + e.newEndByte;
  if (e.oldEndByte === e.startByte) return assoc < 0 ? e.startByte : e.newEndByte;
  if (pos === e.startByte) return e.startByte;
  if (pos === e.oldEndByte) return e.newEndByte;
  return assoc < 0 ? e.startByte : e.newEndByte;
}

const key = (t: HighlightToken) => `${t.startByte}-${t.endByte}:${t.capture}`;

/** The stand-in's answer to an edit of the tokens `before` giving `text`. */
function answerEdit(before: HighlightToken[], text: string, edit: SyntaxEdit, rng: () => number): HighlightResponse {
  const after = lex(text);
  const touches = (t: HighlightToken, from: number, to: number) => t.endByte >= from && t.startByte <= to;
  const moved = before
    .map((t) => ({ ...t, startByte: mapByte(t.startByte, 1, edit), endByte: mapByte(t.endByte, -1, edit) }))
    .filter((t) => t.endByte > t.startByte);
  // Where the syntax changed away from the edit: tokens that are not where they were.
  const kept = new Set(moved.map(key));
  const fresh = new Set(after.map(key));
  let from = edit.startByte;
  let to = edit.newEndByte;
  for (const t of [...after.filter((t) => !kept.has(key(t))), ...moved.filter((t) => !fresh.has(key(t)))]) {
    if (touches(t, edit.startByte, edit.newEndByte)) continue;
    from = Math.min(from, t.startByte);
    to = Math.max(to, t.endByte);
  }
  const tokens = after.filter((t) => touches(t, from, to) || rng() < 0.05);
  return { supported: true, language: null, tokens, changedRange: { startByte: from, endByte: to } };
}

function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const SAMPLE = 'fn main() {\n  let s = "héllo"; // note\n  let v = Vec(1, 2.5);\n  if s { return foo(v) + 1; }\n}\n';
const TYPED = 'abfnletx_Vé😀 12.5"(){};,=+/\n';

installBridge();
let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

function marksOf(v: EditorView): string[] {
  const out: string[] = [];
  v.state.field(nativeHighlightField).between(0, v.state.doc.length, (f, t, d) => void out.push(`${f}-${t}:${d.spec.class}`));
  return out.sort();
}

function freshMarks(text: string): string[] {
  const out: string[] = [];
  tokensToDecorations(lex(text), text).between(0, text.length, (f, t, d) => void out.push(`${f}-${t}:${d.spec.class}`));
  return out.sort();
}

describe("marks after edits", () => {
  it.each([1, 2, 3])("seed %i: random edits, answered at once or late, end with the marks of a fresh highlight", async (seed) => {
    const rng = seeded(seed);
    const pick = (n: number) => Math.floor(rng() * n);
    // The stand-in's parse state, and answers waiting to be released in order.
    let parsed: HighlightToken[] = [];
    const waiting: (() => void)[] = [];
    bridge.on("get_syntax_highlights", (args) => {
      parsed = lex(args.source as string);
      return { supported: true, language: "Rust", tokens: parsed, changedRange: null };
    });
    bridge.on("settle_syntax_highlights", () => ({ settled: true, highlights: null }));
    bridge.on("apply_syntax_edit", (args) => {
      const reply = answerEdit(parsed, args.newSource as string, args.edit as SyntaxEdit, rng);
      parsed = lex(args.newSource as string);
      return new Promise((release) => waiting.push(() => release(reply)));
    });

    let highlighter: NativeHighlighter | null = null;
    view = new EditorView({
      state: EditorState.create({
        doc: SAMPLE,
        extensions: [nativeHighlightField, EditorView.updateListener.of((u) => u.docChanged && highlighter!.onTransactions(u.transactions))],
      }),
      parent: document.body,
    });
    const v = view;
    highlighter = new NativeHighlighter({
      view: () => v,
      target: () => ({ mode: "code", degraded: true, languageName: "Rust", key: "main:/d/a.rs" }),
      textOf: (doc) => doc.toString(),
    });
    await highlighter.fullHighlight();
    expect(marksOf(v)).toEqual(freshMarks(SAMPLE));

    const drain = async () => {
      while (waiting.length) {
        waiting.shift()!();
        await flush(2);
        void highlighter!.sync();
      }
    };
    let compared = 0;
    for (let step = 0; step < 250; step++) {
      const doc = v.state.doc.toString();
      const tokens = tokensToDecorations(lex(doc), doc);
      const ends: number[] = [];
      tokens.between(0, doc.length, (f, t) => void ends.push(t, f + pick(t - f + 1)));
      const clip = (p: number) => Math.max(0, Math.min(doc.length, p));
      // Keep a surrogate pair whole.
      const whole = (p: number) => (p > 0 && p < doc.length && /[\udc00-\udfff]/.test(doc[p]) ? p + 1 : p);
      const at = whole(ends.length && rng() < 0.7 ? ends[pick(ends.length)] : pick(doc.length + 1));
      const back = at > 1 && /[\udc00-\udfff]/.test(doc[at - 1]) ? at - 2 : clip(at - 1);
      const typed = Array.from({ length: 1 + pick(3) }, () => [...TYPED][pick([...TYPED].length)]).join("");
      const kind = pick(5);
      const changes =
        kind === 0
          ? { from: back, to: at, insert: "" } // backspace
          : kind === 1
            ? { from: at, to: whole(clip(at + 1 + pick(12))), insert: "" } // a stretch, often across lines
            : kind === 2
              ? { from: at, to: whole(clip(at + 1)), insert: typed } // over a character
              : kind === 3
                ? [
                    { from: at, insert: typed },
                    { from: whole(pick(doc.length + 1)), insert: typed },
                  ].sort((a, b) => a.from - b.from) // two places in one transaction
                : { from: at, insert: typed };
      v.dispatch({ changes });
      if (step % 80 === 79) v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: SAMPLE } });
      void highlighter.sync();
      await flush(1);
      // Some answers come at once, some only after more typing.
      if (rng() < 0.5) {
        await drain();
        expect(marksOf(v), `after step ${step}: ${JSON.stringify(v.state.doc.toString())}`).toEqual(freshMarks(v.state.doc.toString()));
        compared++;
      }
    }
    await drain();
    expect(marksOf(v)).toEqual(freshMarks(v.state.doc.toString()));
    expect(compared).toBeGreaterThan(50);
    highlighter.reset();
  }, 60_000);
});

/** A lone surrogate: WebKit's string conversion cannot read such a call as UTF-8. */
const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

/** The UTF-8 bytes of a text, a lone surrogate as the replacement character. */
const bytesOf = (text: string) => new TextEncoder().encode(text);

/**
 * A stand-in that holds the text it last parsed, as the native side does: an edit that does not
 * describe a change from that text is refused, and so is any call whose text it cannot read.
 */
function strictNative(rng: () => number, failEdit: (n: number) => boolean = () => false, wholeMs = 0) {
  let parsed = "";
  let tokens: HighlightToken[] = [];
  let edits = 0;
  const unreadable = (text: string) => {
    if (loneSurrogate.test(text)) throw "invalid args: the call is not valid UTF-8";
  };
  bridge.on("get_syntax_highlights", (args) => {
    const source = args.source as string;
    unreadable(source);
    parsed = source;
    tokens = lex(source);
    const reply = { supported: true, language: "Rust", tokens, changedRange: null };
    return wholeMs ? new Promise((r) => setTimeout(() => r(reply), wholeMs)) : reply;
  });
  bridge.on("apply_syntax_edit", (args) => {
    const next = args.newSource as string;
    const e = args.edit as SyntaxEdit;
    unreadable(next);
    const [a, b] = [bytesOf(parsed), bytesOf(next)];
    const fits =
      e.oldEndByte <= a.length &&
      a.length - e.oldEndByte === b.length - e.newEndByte &&
      a.subarray(0, e.startByte).every((x, i) => x === b[i]) &&
      a.subarray(e.oldEndByte).every((x, i) => x === b[e.newEndByte + i]);
    if (!fits) throw "invalid args `edit` for command `apply_syntax_edit`: the edit does not fit";
    if (failEdit(++edits)) {
      // The parse failed after the edit reached the tree: the state is lost until a full parse.
      parsed = "\u0000";
      throw "tree-sitter incremental parse returned no tree";
    }
    const reply = answerEdit(tokens, next, e, rng);
    parsed = next;
    tokens = lex(next);
    return reply;
  });
  bridge.on("settle_syntax_highlights", () => ({ settled: true, highlights: null }));
}

function editorWith(doc: string, pauseMs = 300): { v: EditorView; highlighter: NativeHighlighter } {
  let highlighter: NativeHighlighter | null = null;
  view = new EditorView({
    state: EditorState.create({
      doc,
      extensions: [nativeHighlightField, EditorView.updateListener.of((u) => u.docChanged && highlighter!.onTransactions(u.transactions))],
    }),
    parent: document.body,
  });
  const v = view;
  highlighter = new NativeHighlighter(
    {
      view: () => v,
      target: () => ({ mode: "code", degraded: true, languageName: "Rust", key: "main:/d/a.rs" }),
      textOf: (doc) => doc.toString(),
    },
    pauseMs,
  );
  return { v, highlighter };
}

/** Lets the edit loop send and answer everything typed so far. */
async function settleLoop(h: NativeHighlighter): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await flush(2);
    await h.sync();
  }
}

describe("a failed or refused call", () => {
  it.each([1, 2])("seed %i: after an edit call fails now and then, the marks still end as a fresh highlight's", async (seed) => {
    const rng = seeded(seed);
    const pick = (n: number) => Math.floor(rng() * n);
    strictNative(rng, (n) => n % 7 === 3);
    const { v, highlighter } = editorWith(SAMPLE);
    await highlighter.fullHighlight();
    for (let step = 0; step < 60; step++) {
      const at = pick(v.state.doc.length + 1);
      const text = v.state.doc.toString();
      const safe = at > 0 && /[\udc00-\udfff]/.test(text[at]) ? at - 1 : at;
      v.dispatch({ changes: { from: safe, insert: "ab(1);\n"[pick(7)] } });
      await settleLoop(highlighter);
      expect(marksOf(v), `after step ${step}`).toEqual(freshMarks(v.state.doc.toString()));
    }
    highlighter.reset();
  }, 60_000);

  it("a lone surrogate typed and deleted again: the refused calls leave no stale marks behind", async () => {
    strictNative(seeded(5));
    const { v, highlighter } = editorWith(SAMPLE);
    await highlighter.fullHighlight();
    const at = SAMPLE.indexOf("let v");
    v.dispatch({ changes: { from: at, insert: "\ud800" } });
    await settleLoop(highlighter);
    // Refused, and so is the full highlight of the same text: the marks wait for the next edit.
    const refused = bridge.calls.filter((c) => c.cmd !== "get_syntax_highlights" || loneSurrogate.test(c.args.source as string));
    expect(refused.some((c) => c.cmd === "apply_syntax_edit")).toBe(true);
    // Typed while it is there: a string opened on the line above changes what follows it.
    const quote = SAMPLE.indexOf("let s");
    v.dispatch({ changes: { from: quote, insert: '"' } });
    await settleLoop(highlighter);
    v.dispatch({ changes: { from: at + 1, to: at + 2, insert: "" } });
    await settleLoop(highlighter);
    expect(marksOf(v)).toEqual(freshMarks(v.state.doc.toString()));
    // Typing on is incremental again, and right.
    const before = bridge.callsOf("get_syntax_highlights").length;
    for (const ch of 'fn x() { "s" }') {
      v.dispatch({ changes: { from: at, insert: ch } });
      await settleLoop(highlighter);
      expect(marksOf(v)).toEqual(freshMarks(v.state.doc.toString()));
    }
    expect(bridge.callsOf("get_syntax_highlights").length).toBe(before);
    highlighter.reset();
  });
});

describe("when typing pauses", () => {
  // The page's clock (timers, frames, performance.now()) moves only when a test moves it, so
  // what is checked is when the page asks, not how busy the machine running the test is.
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  const wait = (ms: number) => vi.advanceTimersByTimeAsync(ms);
  /** The edit loop run out while the clock stands still. */
  const answerEdits = async (h: NativeHighlighter) => {
    for (let i = 0; i < 5; i++) {
      await wait(0);
      await h.sync();
    }
  };

  it("the native side's answer to the pause is laid over the marks, and only after the pause", async () => {
    // Edit answers that leave every token out: the marks go wrong, as after a wrong incremental tree.
    strictNative(seeded(9));
    bridge.on("apply_syntax_edit", (args) => {
      const e = args.edit as SyntaxEdit;
      return { supported: true, language: null, tokens: [], changedRange: { startByte: e.startByte, endByte: e.newEndByte } };
    });
    let lastEdit = 0;
    const asked: number[] = [];
    bridge.on("settle_syntax_highlights", (args) => {
      asked.push(performance.now() - lastEdit);
      const source = args.source as string;
      const tokens = lex(source);
      return { settled: true, highlights: { supported: true, language: null, tokens, changedRange: { startByte: 0, endByte: bytesOf(source).length } } };
    });
    const { v, highlighter } = editorWith(SAMPLE, 100);
    await highlighter.fullHighlight();
    const at = SAMPLE.indexOf("Vec");
    // Keys 60 ms apart: each one puts the pause off again.
    for (const ch of "foo(") {
      v.dispatch({ changes: { from: at, insert: ch } });
      lastEdit = performance.now();
      await answerEdits(highlighter);
      await wait(60);
    }
    expect(asked).toEqual([]);
    expect(marksOf(v)).not.toEqual(freshMarks(v.state.doc.toString()));
    await wait(39);
    expect(asked).toEqual([]);
    await wait(1);
    await answerEdits(highlighter);
    expect(asked).toEqual([100]);
    expect(bridge.callsOf("settle_syntax_highlights").at(-1)).toEqual({ path: "main:/d/a.rs", source: v.state.doc.toString() });
    expect(marksOf(v)).toEqual(freshMarks(v.state.doc.toString()));
    highlighter.reset();
  });

  it("a pause lasts at least twice as long as the last parse of the whole text took", async () => {
    strictNative(seeded(13), () => false, 100);
    const later = <T>(ms: number, value: T) => new Promise<T>((r) => setTimeout(() => r(value), ms));
    // The first pause answers at once, the second is given up after 120 ms, the third answers.
    const plan = [
      { ms: 0, settled: true },
      { ms: 120, settled: false },
      { ms: 0, settled: true },
    ];
    const asked: number[] = [];
    const answered: number[] = [];
    bridge.on("settle_syntax_highlights", async () => {
      asked.push(performance.now());
      const step = plan[asked.length - 1] ?? { ms: 0, settled: true };
      const reply = await later(step.ms, { settled: step.settled, highlights: null });
      answered.push(performance.now());
      return reply;
    });
    const { v, highlighter } = editorWith(SAMPLE, 30);
    const whole = highlighter.fullHighlight();
    await wait(100);
    await whole;
    const type = async () => {
      const at = performance.now();
      v.dispatch({ changes: { from: 0, insert: "x" } });
      await answerEdits(highlighter);
      return at;
    };
    // After a whole parse of 100 ms, not after 30.
    let typed = await type();
    await wait(199);
    expect(asked).toEqual([]);
    await wait(1);
    expect(asked).toEqual([typed + 200]);
    // That pause's parse was quick: the next pause is the usual one.
    await wait(100);
    expect(answered.length).toBe(1);
    typed = await type();
    await wait(29);
    expect(asked.length).toBe(1);
    await wait(1);
    expect(asked[1]).toBe(typed + 30);
    // Given up after 120 ms: asked again no sooner than twice that.
    await wait(120);
    expect(answered[1]).toBe(asked[1] + 120);
    await wait(239);
    expect(asked.length).toBe(2);
    await wait(1);
    expect(asked.length).toBe(3);
    expect(asked[2] - answered[1]).toBe(240);
    highlighter.reset();
  });

  it("an answer that comes after more typing is mapped onto the text, and a pause given up is asked again", async () => {
    strictNative(seeded(11));
    let release: (() => void) | null = null;
    const answers: boolean[] = [];
    bridge.on("settle_syntax_highlights", (args) => {
      const source = args.source as string;
      if (!answers.length) {
        answers.push(false);
        return { settled: false, highlights: null };
      }
      answers.push(true);
      const reply = { settled: true, highlights: { supported: true, language: null, tokens: lex(source), changedRange: null } };
      return new Promise((r) => (release = () => r(reply)));
    });
    const { v, highlighter } = editorWith(SAMPLE, 30);
    await highlighter.fullHighlight();
    v.dispatch({ changes: { from: 0, insert: "// a\n" } });
    await answerEdits(highlighter);
    // Given up once, so asked again after the next pause, with no edit in between.
    await wait(30);
    expect(answers).toEqual([false]);
    await wait(30);
    expect(answers).toEqual([false, true]);
    // Typed while the second one is out: its answer is for the text before that.
    v.dispatch({ changes: { from: v.state.doc.length, insert: "fn z() {}\n" } });
    release!();
    await answerEdits(highlighter);
    expect(marksOf(v)).toEqual(freshMarks(v.state.doc.toString()));
    highlighter.reset();
  });
});
