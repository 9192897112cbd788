// Markup of a Markdown document shown rendered: markup characters hidden and the text they mark
// up styled, except where the main selection touches a construct, whose markup then shows dimmed
// for editing. The decorations cover only the visible ranges and are rebuilt whole on each
// relevant update, so an update costs the same in a long document as in a short one.
import type { EditorState, Range } from "@codemirror/state";
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import { HorizontalRuleWidget, TaskCheckboxWidget } from "./widgets";

type SyntaxNode = ReturnType<typeof syntaxTree>["topNode"];

const activeMark = Decoration.mark({ class: "cm-md-mark-active" });
const hiddenMark = Decoration.replace({});

/** Whether a decoration of the markup set hides its markup (drawn as nothing at all). */
export function hidesMarkup(decoration: Decoration): boolean {
  return decoration === hiddenMark;
}
const strong = Decoration.mark({ class: "cm-md-strong" });
const em = Decoration.mark({ class: "cm-md-em" });
const strike = Decoration.mark({ class: "cm-md-strike" });
const inlineCode = Decoration.mark({ class: "cm-md-inline-code" });
const linkText = Decoration.mark({ class: "cm-md-link-text" });
const quoteLine = Decoration.line({ class: "cm-md-blockquote-line" });
const headings = [1, 2, 3, 4, 5, 6].map((n) => Decoration.mark({ class: `cm-md-heading cm-md-h${n}` }));
const ruleWidget = Decoration.replace({ widget: new HorizontalRuleWidget() });

const headingLevel: Record<string, number> = {
  ATXHeading1: 1,
  ATXHeading2: 2,
  ATXHeading3: 3,
  ATXHeading4: 4,
  ATXHeading5: 5,
  ATXHeading6: 6,
};

const paired: Record<string, { mark: string; style: Decoration }> = {
  StrongEmphasis: { mark: "EmphasisMark", style: strong },
  Emphasis: { mark: "EmphasisMark", style: em },
  Strikethrough: { mark: "StrikethroughMark", style: strike },
  InlineCode: { mark: "CodeMark", style: inlineCode },
};

const handled = new Set(["StrongEmphasis", "Emphasis", "Strikethrough", "InlineCode", "Link", "Blockquote", "HorizontalRule", "TaskMarker", ...Object.keys(headingLevel)]);

function children(node: SyntaxNode, name: string): SyntaxNode[] {
  const out: SyntaxNode[] = [];
  for (let child = node.firstChild; child; child = child.nextSibling) if (child.name === name) out.push(child);
  return out;
}

/**
 * The markup decorations of the state over the given ranges (the editor's visible ranges).
 * In preview no construct is ever active, so all markup stays hidden.
 */
export function buildMarkupDecorations(
  state: EditorState,
  ranges: readonly { from: number; to: number }[],
  preview: boolean,
): DecorationSet {
  const out: Range<Decoration>[] = [];
  const hidden: { from: number; to: number; active: boolean }[] = [];
  const selection = state.selection.main;
  const doc = state.doc;
  const activeAt = (node: SyntaxNode) => !preview && selection.from <= node.to && selection.to >= node.from;
  const hide = (from: number, to: number, active: boolean) => {
    if (from < to) hidden.push({ from, to, active });
  };
  const style = (from: number, to: number, mark: Decoration) => {
    if (from < to) out.push(mark.range(from, to));
  };
  // Quote lines outside what is drawn are left out: a long quote costs only its visible lines.
  const drawnFrom = ranges.length ? ranges[0].from : 0;
  const drawnTo = ranges.length ? ranges[ranges.length - 1].to : 0;
  // A construct that reaches into two visible ranges is met in both; it is decorated once.
  const seen = new Set<string>();

  const decorate = (node: SyntaxNode) => {
    const name = node.name;
    const level = headingLevel[name];
    if (level) {
      const mark = node.firstChild;
      if (!mark || mark.name !== "HeaderMark") return;
      let end = mark.to;
      if (doc.sliceString(end, end + 1) === " ") end += 1;
      hide(node.from, end, activeAt(node));
      style(end, node.to, headings[level - 1]);
      return;
    }
    const pair = paired[name];
    if (pair) {
      const marks = children(node, pair.mark);
      if (marks.length < 2) return;
      const first = marks[0];
      const last = marks[marks.length - 1];
      const active = activeAt(node);
      hide(first.from, first.to, active);
      hide(last.from, last.to, active);
      style(first.to, last.from, pair.style);
      return;
    }
    switch (name) {
      case "Link": {
        const marks = children(node, "LinkMark");
        const active = activeAt(node);
        if (marks.length >= 2) {
          hide(marks[0].from, marks[0].to, active);
          hide(marks[1].from, marks[1].to, active);
          style(marks[0].to, marks[1].from, linkText);
        }
        if (marks.length >= 4) {
          hide(marks[2].from, marks[2].to, active);
          hide(marks[3].from, marks[3].to, active);
        }
        const url = node.getChild("URL");
        if (url) hide(url.from, url.to, active);
        return;
      }
      case "Blockquote": {
        // Only the marks that are the quote's own children: a paragraph's later lines keep theirs.
        const active = activeAt(node);
        for (const mark of children(node, "QuoteMark")) hide(mark.from, mark.to, active);
        const first = doc.lineAt(Math.max(node.from, drawnFrom)).number;
        const last = doc.lineAt(Math.min(Math.max(node.from, node.to - 1), drawnTo)).number;
        for (let n = first; n <= last; n++) out.push(quoteLine.range(doc.line(n).from));
        return;
      }
      case "HorizontalRule":
        if (activeAt(node)) style(node.from, node.to, activeMark);
        else out.push(ruleWidget.range(node.from, node.to));
        return;
      case "TaskMarker": {
        const text = doc.sliceString(node.from, node.to);
        const checked = text.includes("[x]") || text.includes("[X]");
        out.push(Decoration.replace({ widget: new TaskCheckboxWidget(checked, node.from, node.to) }).range(node.from, node.to));
        return;
      }
    }
  };

  const tree = syntaxTree(state);
  for (const { from, to } of ranges) {
    tree.iterate({
      from,
      to,
      enter: (ref) => {
        if (!handled.has(ref.name)) return;
        const key = `${ref.name}:${ref.from}:${ref.to}`;
        if (seen.has(key)) return;
        seen.add(key);
        decorate(ref.node);
      },
    });
  }
  // Hidden ranges that touch are drawn as one: each replaced range costs the line an element and
  // two caret buffers, and a link's "](", address and ")" would otherwise be four in a row.
  hidden.sort((a, b) => a.from - b.from || a.to - b.to);
  let run: (typeof hidden)[number] | null = null;
  const flush = () => {
    if (run) out.push((run.active ? activeMark : hiddenMark).range(run.from, run.to));
  };
  for (const h of hidden) {
    if (run && h.active === run.active && h.from <= run.to) run.to = Math.max(run.to, h.to);
    else {
      flush();
      run = { ...h };
    }
  }
  flush();
  return Decoration.set(out, true);
}

class MarkupView {
  decorations: DecorationSet;

  constructor(
    view: EditorView,
    private readonly preview: boolean,
  ) {
    this.decorations = this.build(view);
  }

  update(update: ViewUpdate): void {
    if (
      update.docChanged ||
      update.viewportChanged ||
      update.selectionSet ||
      syntaxTree(update.startState) !== syntaxTree(update.state)
    )
      this.decorations = this.build(update.view);
  }

  private build(view: EditorView): DecorationSet {
    try {
      return buildMarkupDecorations(view.state, view.visibleRanges, this.preview);
    } catch (error) {
      console.error("[Quorlix] markdownWysiwygPlugin failed to build decorations:", error);
      return Decoration.none;
    }
  }
}

function makePlugin(preview: boolean) {
  return ViewPlugin.define((view) => new MarkupView(view, preview), { decorations: (v) => v.decorations });
}

/** One plugin per preview flag for the page's lifetime, so every Markdown state shares it. */
export const markupPlugins = { editing: makePlugin(false), preview: makePlugin(true) };
