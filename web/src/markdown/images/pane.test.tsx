import { afterEach, describe, expect, it } from "vitest";
import { createRef } from "react";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorPane, type EditorPaneHandle, type EditorPaneProps } from "../../editor";
import { installBridge } from "../../testing/fakeBridge";
import { render, type Rendered } from "../../testing/render";

let rendered: Rendered | null = null;
installBridge();
afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

const image = "![pic](p.png)\n\n| a |\n|---|\n| 1 |\n";
const sources = () => [...document.querySelectorAll(".quorlix-resizable-image img")].map((i) => i.getAttribute("src"));
const tables = () => document.querySelectorAll(".cm-md-table").length;

describe("the editor's Markdown documents", () => {
  it("load images beside the shown document, through the asset scheme, and show tables", () => {
    const handle = createRef<EditorPaneHandle>();
    let props: EditorPaneProps = { docId: "A", content: image, mode: "markdown", path: "/docs/a/n.md", openDocIds: ["A", "B"] };
    rendered = render(<EditorPane ref={handle} {...props} />);
    // The first parse of a document stops after a few milliseconds, which a busy machine can spend
    // before the table; the page's parse worker brings the rest some time later, and this at once.
    const view = handle.current!.getView()!;
    ensureSyntaxTree(view.state, view.state.doc.length, Infinity);
    view.dispatch({ selection: { anchor: 0 } });
    expect(sources()).toEqual([`asset://localhost/${encodeURIComponent("/docs/a/p.png")}`]);
    expect(tables()).toBe(1);

    props = { ...props, docId: "B", path: "/docs/b/m.md" };
    rendered.rerender(<EditorPane ref={handle} {...props} />);
    expect(sources()).toEqual([`asset://localhost/${encodeURIComponent("/docs/b/p.png")}`]);

    props = { ...props, docId: "C", path: undefined };
    rendered.rerender(<EditorPane ref={handle} {...props} />);
    expect(sources()).toEqual(["p.png"]);
  });

  it.each<[string, Pick<EditorPaneProps, "mode" | "degraded">]>([
    ["a windowed Markdown document", { mode: "markdown", degraded: true }],
    ["a plain-text document", { mode: "plaintext" }],
  ])("%s shows neither", (_name, kind) => {
    rendered = render(<EditorPane docId="A" content={image} path="/docs/n.md" {...kind} />);
    expect(sources()).toEqual([]);
    expect(tables()).toBe(0);
  });
});
