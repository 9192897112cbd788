import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { search } from "@codemirror/search";
import { act, render, type Rendered } from "../testing/render";
import { bridge, flush, installBridge } from "../testing/fakeBridge";
import { useState } from "react";
import { pageSearch, searchLineBreak, SearchText, type FindQuery } from "../search";
import { FindReplacePanel, messages, type FindReplacePanelProps } from "./FindReplacePanel";

let rendered: Rendered | null = null;
let view: EditorView | null = null;

/** The file as it is on disk: what `search_file` searches. */
let disk = "";
/** The App's edit count and unsaved flag of the one document. */
let edit = { seq: 0, dirty: false };

function pattern(query: string, options: { isRegex: boolean; caseSensitive: boolean }, global: boolean): RegExp {
  const source = options.isRegex ? query : query.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return new RegExp(source, (options.caseSensitive ? "" : "i") + (global ? "g" : "") + "u");
}

installBridge();
beforeEach(() => {
  // Offsets are UTF-16 positions of the disk text here; the panel only hands them back.
  bridge.on("search_file", ({ query, options, startOffset, maxMatches }) => {
    const all: { start: number; end: number; line: number; column: number; lenUtf16: number }[] = [];
    let lineStart = 0;
    disk.split("\n").forEach((text, line) => {
      for (const m of text.matchAll(pattern(query as string, options as never, true)))
        all.push({ start: lineStart + m.index!, end: lineStart + m.index! + m[0].length, line, column: m.index!, lenUtf16: m[0].length });
      lineStart += text.length + 1;
    });
    const rest = all.filter((m) => m.start >= (startOffset as number));
    const page = rest.slice(0, maxMatches as number);
    const following = rest[maxMatches as number];
    return {
      matches: page,
      nextOffset: following ? following.start : null,
      nextResume: following ? { line: following.line, column: following.column } : null,
    };
  });
  bridge.on("replace_in_buffer", ({ content, query, options, replacement, replaceAll }) => {
    let count = 0;
    const re = pattern(query as string, options as never, replaceAll as boolean);
    // The escapes of line breaks, as the native side reads them.
    const expanded = (replacement as string).replace(/\\r/g, "\r").replace(/\\n/g, "\n");
    const out = (content as string).replace(re, (...args) => {
      count += 1;
      return args[0].replace(re, expanded);
    });
    return { content: out, replacedCount: count, nextMatchOffset: null };
  });
});

afterEach(() => {
  rendered?.unmount();
  rendered = null;
  view?.destroy();
  view = null;
});

/** The panel with the query held above it, as the App holds the window's. */
function WithWindowQuery(props: Omit<FindReplacePanelProps, "query" | "onQueryChange">) {
  const [query, setQuery] = useState<FindQuery>({ search: "", replace: "", isRegex: false, caseSensitive: false, wholeWord: false });
  return <FindReplacePanel {...props} query={query} onQueryChange={setQuery} />;
}

function mount(text: string, extra: Partial<Omit<FindReplacePanelProps, "query" | "onQueryChange">> = {}, extensions: Extension[] = []) {
  disk = text;
  edit = { seq: 0, dirty: false };
  view = new EditorView({
    state: EditorState.create({
      doc: text,
      extensions: [
        search(),
        extensions,
        EditorView.updateListener.of((u) => {
          if (u.docChanged) edit = { seq: edit.seq + 1, dirty: true };
        }),
      ],
    }),
    parent: document.body,
  });
  const onClose = vi.fn();
  let props: Omit<FindReplacePanelProps, "query" | "onQueryChange"> = {
    visible: true,
    openRequest: 1,
    navRequest: null,
    view,
    filePath: "/d/big.txt",
    fileSizeBytes: 3_000_000,
    degraded: false,
    editBlockedReason: null,
    locateFileLine: null,
    content: text,
    docId: "doc-1",
    getEditState: () => edit,
    onReplaceContent: () => true,
    onClose,
    ...extra,
  };
  rendered = render(<WithWindowQuery {...props} />);
  const c = rendered.container;
  const field = (label: string) => c.querySelector(`input[aria-label="${label}"]`) as HTMLInputElement;
  const button = (text: string) =>
    [...c.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === text || b.textContent === text) as HTMLButtonElement;
  const setValue = (input: HTMLInputElement, value: string) =>
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const click = async (text: string) => {
    await act(async () => {
      button(text).click();
      // The fake host answers in microtasks; no timers are needed.
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
  };
  return {
    container: c,
    onClose,
    field,
    button,
    status: () => c.querySelector(".quorlix-find-replace-status")?.textContent ?? null,
    doc: () => view!.state.doc.toString(),
    update(next: Partial<Omit<FindReplacePanelProps, "query" | "onQueryChange">>) {
      props = { ...props, ...next };
      rendered!.rerender(<WithWindowQuery {...props} />);
    },
    async find(query: string, replacement?: string) {
      setValue(field("Find"), query);
      if (replacement !== undefined) setValue(field("Replace with"), replacement);
      await click("Search");
    },
    click,
    check: (label: string) =>
      act(() => ([...c.querySelectorAll("label")].find((l) => l.textContent === label)!.querySelector("input") as HTMLInputElement).click()),
    type: (from: number, insert: string) => act(() => view!.dispatch({ changes: { from, insert }, userEvent: "input.type" })),
  };
}

describe("disk search: paging", () => {
  it("450 matches page 200 at a time: 1/200+, 201/400+, then the end without wrapping", async () => {
    const p = mount(Array.from({ length: 450 }, (_, i) => `foo ${i}`).join("\n"));
    await p.find("foo");
    expect(p.status()).toBe("1 / 200+");
    expect(view!.state.selection.main).toMatchObject({ from: 0, to: 3 });
    for (let i = 1; i < 200; i++) await p.click("Next match");
    expect(p.status()).toBe("200 / 200+");
    expect(bridge.callsOf("search_file")).toHaveLength(1);
    await p.click("Next match");
    expect(p.status()).toBe("201 / 400+");
    const second = bridge.callsOf("search_file")[1];
    expect(second).toMatchObject({ maxMatches: 200, resume: { line: 200, column: 0 } });
    expect(view!.state.doc.lineAt(view!.state.selection.main.from).number).toBe(201);
    for (let i = 201; i < 450; i++) await p.click("Next match");
    expect(p.status()).toBe("450 / 450");
    await p.click("Next match");
    expect(p.status()).toBe("450 / 450");
    expect(bridge.callsOf("search_file")).toHaveLength(3);
  }, 30_000);

  it("previous requests go back and stop at the first match; a repeated request is ignored", async () => {
    const p = mount("foo\nfoo\nfoo");
    await p.find("foo");
    await act(async () => {
      p.update({ navRequest: { direction: "next", seq: 1 } });
      await flush(2);
    });
    expect(p.status()).toBe("2 / 3");
    await act(async () => {
      p.update({ navRequest: { direction: "next", seq: 1 }, content: "x" });
      await flush(2);
    });
    expect(p.status()).toBe("2 / 3");
    for (const seq of [2, 3, 4]) {
      await act(async () => {
        p.update({ navRequest: { direction: "previous", seq } });
        await flush(2);
      });
    }
    expect(p.status()).toBe("1 / 3");
  });

  it("no matches and a failed search are reported in the status line, and the earlier list stays", async () => {
    const p = mount("foo bar");
    await p.find("zzz");
    expect(p.status()).toBe("No matches.");
    await p.find("foo");
    bridge.on("search_file", () => {
      throw "invalid search pattern: unclosed group";
    });
    await p.find("(");
    expect(p.status()).toBe("1 / 1 — invalid search pattern: unclosed group");
    // The refusal marks the field, as the editor's own search panel marks its own.
    expect(p.field("Find").getAttribute("aria-invalid")).toBe("true");
    expect(p.field("Find").classList.contains("quorlix-find-invalid")).toBe(true);
    bridge.on("search_file", () => ({ matches: [], nextOffset: null, nextResume: null }));
    await p.find("foo");
    expect(p.field("Find").getAttribute("aria-invalid")).toBeNull();
  });
});

describe("disk search: replace safety", () => {
  it("an edit after the search refuses Replace; saving and searching again makes it work", async () => {
    const p = mount("one foo\ntwo foo", {});
    await p.find("foo", "bar");
    p.type(0, "x");
    await p.click("Replace");
    expect(p.status()).toContain(messages.unsavedEdits);
    expect(p.doc()).toBe("xone foo\ntwo foo");
    disk = p.doc();
    edit = { ...edit, dirty: false };
    await p.find("foo", "bar");
    await p.click("Replace");
    expect(p.doc()).toBe("xone bar\ntwo foo");
    expect(p.status()).toBe("1 / 1 — Replaced 1 occurrence.");
  });

  it("two Replaces in a row: the results follow the panel's own edit, and later columns on the line shift", async () => {
    const p = mount("aaa foo bbfoo\nfoo");
    await p.find("foo", "x");
    expect(p.status()).toBe("1 / 3");
    await p.click("Replace");
    expect(p.doc()).toBe("aaa x bbfoo\nfoo");
    // The second match was at column 10; it is now at 8 and is the current one.
    expect(view!.state.selection.main).toMatchObject({ from: 8, to: 11 });
    await p.click("Replace");
    expect(p.doc()).toBe("aaa x bbx\nfoo");
    expect(p.status()).toBe("1 / 1 — Replaced 1 occurrence.");
  });

  it("a regular expression's groups are expanded by the native side", async () => {
    const p = mount("abbc z");
    p.check("Regex");
    await p.find("(b+)c", "$1$1");
    await p.click("Replace");
    expect(bridge.callsOf("replace_in_buffer")[0]).toMatchObject({ content: "bbc", replacement: "$1$1", startAt: 0, replaceAll: false });
    expect(p.doc()).toBe("abbbb z");
  });

  it("a replacement across a line break clears the results", async () => {
    const p = mount("ab\ncd ab");
    bridge.on("search_file", () => ({
      matches: [{ start: 1, end: 4, line: 0, column: 1, lenUtf16: 3 }, { start: 7, end: 8, line: 1, column: 4, lenUtf16: 1 }],
      nextOffset: null,
      nextResume: null,
    }));
    p.check("Regex");
    await p.find("b\\nc", "X");
    await p.click("Replace");
    expect(p.doc()).toBe("aXd ab");
    expect(p.status()).toBe(messages.linesChanged);
  });

  it("a file of CRLF lines: a match across a break is selected, and Replace and Replace All work on the text as the file holds it", async () => {
    // On disk "one 1\r\ntwo 2\r\nthree 3"; the editor holds LF and reads CRLF for its breaks.
    const applied: [string, { docId: string; text: string }][] = [];
    const p = mount("one 1\ntwo 2\nthree 3", { onReplaceContent: (text, sent) => (applied.push([text, sent]), true) }, [
      pageSearch(),
      searchLineBreak.of("\r\n"),
    ]);
    const asFile = () => SearchText.of(view!.state).text;
    bridge.on("search_file", () => ({
      matches: [{ start: 4, end: 7, line: 0, column: 4, lenUtf16: 3 }, { start: 11, end: 14, line: 1, column: 4, lenUtf16: 3 }],
      nextOffset: null,
      nextResume: null,
    }));
    p.check("Regex");
    await p.find("(\\d)\\r\\n", "$1;\\n");
    expect(p.status()).toBe("1 / 2");
    expect(view!.state.selection.main).toMatchObject({ from: 4, to: 6 });
    await p.click("Replace");
    expect(bridge.callsOf("replace_in_buffer")[0]).toMatchObject({ content: "1\r\n" });
    expect(asFile()).toBe("one 1;\ntwo 2\r\nthree 3");
    expect(p.status()).toBe(messages.linesChanged);
    await p.find("(\\d)\\r\\n", "$1;\\n");
    await p.click("Replace All");
    expect(bridge.callsOf("replace_in_buffer")[1]).toMatchObject({ content: "one 1;\ntwo 2\r\nthree 3", replaceAll: true });
    expect(applied).toEqual([["one 1;\ntwo 2;\nthree 3", { docId: "doc-1", text: "one 1;\ntwo 2\nthree 3" }]]);
  });

  it("a window of a file of mixed endings: a match across a break reads it as the kind the disk found", async () => {
    // On disk "one 1\r\ntwo 2\nthree 3", CRLF the file's own; a window holds its lines without their breaks.
    const p = mount("one 1\ntwo 2\nthree 3", { degraded: true }, [pageSearch(), searchLineBreak.of("\r\n")]);
    bridge.on("search_file", () => ({
      matches: [{ start: 11, end: 13, line: 1, column: 4, lenUtf16: 2, lineBreaks: "0L" }],
      nextOffset: null,
      nextResume: null,
    }));
    p.check("Regex");
    await p.find("\\d\\n");
    expect(p.status()).toBe("1 / 1");
    expect(view!.state.selection.main).toMatchObject({ from: 10, to: 12 });
    expect(SearchText.of(view!.state).text).toBe("one 1\r\ntwo 2\nthree 3");
  });

  it.each([
    [{ editBlockedReason: "This file is still loading." }, "foo", "1 / 1 — This file is still loading."],
    [{}, "zzz", messages.findFirst],
  ])("refusals before anything is replaced: %j", async (extra, query, status) => {
    const p = mount("foo", extra);
    await p.find(query, "x");
    await p.click("Replace");
    expect(p.status()).toBe(status);
    expect(p.doc()).toBe("foo");
  });

  it("Replace All is refused for a windowed document, and replaces in memory otherwise", async () => {
    const windowed = mount("foo foo", { degraded: true });
    expect(windowed.button("Replace All").disabled).toBe(true);
    expect(windowed.button("Replace All").title).toBe(messages.replaceAllDegraded);
    expect(windowed.container.querySelector('[role="note"]')?.textContent).toBe(messages.replaceAllDegraded);
    rendered!.unmount();
    view!.destroy();

    const applied: [string, { docId: string; text: string }][] = [];
    const whole = mount("foo foo", { onReplaceContent: (text, sent) => (applied.push([text, sent]), true) });
    expect(whole.container.querySelector('[role="note"]')).toBeNull();
    await whole.find("foo", "x");
    await whole.click("Replace All");
    expect(applied).toEqual([["x x", { docId: "doc-1", text: "foo foo" }]]);
    expect(whole.status()).toBe("Replaced 2 occurrences.");
    whole.update({ onReplaceContent: () => false });
    await whole.click("Replace All");
    expect(whole.status()).toBe(messages.changedDuringReplaceAll);
  });
});

describe("disk search: a runaway regular expression", () => {
  const limit = "the search pattern needs more work than allowed on this text (match limit exceeded)";
  it.each([["search_file"], ["replace_in_buffer"]])("a work-limit failure of %s shows in the panel, and the panel goes on", async (cmd) => {
    const p = mount("aaaab");
    p.check("Regex");
    await p.find("(a+)+b", "x");
    bridge.on(cmd, () => {
      throw limit;
    });
    if (cmd === "search_file") await p.find("(a+)+b");
    else await p.click("Replace");
    expect(p.status()).toContain(limit);
    if (cmd === "replace_in_buffer") {
      await p.click("Replace All");
      expect(p.status()).toContain(limit);
      expect(p.button("Replace All").disabled).toBe(false);
    }
    p.type(0, "z");
    expect(p.doc()).toBe("zaaaab");
  });
});

describe("the panel's two kinds", () => {
  it("Escape closes the disk panel and the editor's own panel alike", async () => {
    const disk = mount("foo");
    expect(disk.container.querySelector(".quorlix-find-replace-panel")).not.toBeNull();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true })));
    expect(disk.onClose).toHaveBeenCalledTimes(1);
    rendered!.unmount();
    view!.destroy();

    const small = mount("foo", { fileSizeBytes: 3, filePath: null });
    expect(small.container.querySelector(".quorlix-find-replace-panel")).toBeNull();
    expect(view!.dom.querySelector(".cm-search")).not.toBeNull();
    const escape = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    act(() => void window.dispatchEvent(escape));
    expect(escape.defaultPrevented).toBe(true);
    expect(small.onClose).toHaveBeenCalledTimes(1);
    small.update({ visible: false });
    expect(view!.dom.querySelector(".cm-search")).toBeNull();
  });

  it("hiding the panel or changing the document clears the results but keeps the query", async () => {
    const p = mount("foo foo");
    await p.find("foo");
    expect(p.status()).toBe("1 / 2");
    p.update({ filePath: "/d/other.txt" });
    expect(p.status()).toBe("");
    expect(p.field("Find").value).toBe("foo");
  });
});

describe("disk search: showing a match", () => {
  it("a match judged by the text about it (lookbehind, lookahead, word edges, line anchors) is selected, and nothing is taken for a change on disk", async () => {
    const text = Array.from({ length: 20 }, (_, n) => `step=${n} café, recaf`).join("\n");
    const onFileChanged = vi.fn();
    const p = mount(text, { onFileChanged });
    p.check("Regex");
    const line = (n: number) => view!.state.doc.line(n + 1).from;
    const cases: [string, number, number][] = [
      ["(?<=step=13 )caf", line(13) + 8, line(13) + 11],
      ["(?<!re)caf(?=é)", line(0) + 7, line(0) + 10],
      ["\\bcaf", line(0) + 7, line(0) + 10],
      ["(?<=re)caf$", line(0) + 15, line(0) + 18],
      ["^step=1\\d", line(10), line(10) + 7],
    ];
    for (const [query, from, to] of cases) {
      await p.find(query);
      expect(p.status(), query).toMatch(/^1 \/ \d+$/);
      expect(view!.state.selection.main, query).toMatchObject({ from, to });
    }
    expect(onFileChanged).not.toHaveBeenCalled();
  });
});

describe("a line loaded in part", () => {
  it("a match past its loaded part says so, and nothing is taken for a change on disk", async () => {
    const shown = "[{target:1},{other:2},";
    const onFileChanged = vi.fn();
    const p = mount(shown, { degraded: true, partialLine: 0, onFileChanged });
    disk = shown + "{more:3},{target:4}]";
    await p.find("target");
    expect(p.status()).toBe("1 / 2");
    await p.click("Next match");
    expect(p.status()).toBe(`2 / 2 — ${messages.pastShownPart(0)}`);
    expect(messages.pastShownPart(0)).toBe("This match is in the part of line 1 that isn't loaded: the line is too long to load whole.");
    expect(onFileChanged).not.toHaveBeenCalled();
  });
});
