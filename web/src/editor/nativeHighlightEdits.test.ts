// Random edits through the edit loop, against a stand-in for the native parser that answers as
// the native side does: the changed range covers the edit and every place whose syntax changed,
// and the tokens are all those touching it (with, now and then, whole matches reaching beyond).
// After the answers are in, the marks must be those of a fresh highlight of the same text.
import { afterEach, describe, expect, it } from "vitest";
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
  }, 60_000);
});
