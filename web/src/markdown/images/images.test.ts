import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { markdownSupport } from "../../editor/extensions";
import { markdownTableExtensions } from "../tables";
import { imagePlugin, imagesInLine, imageTag, maxImageWidth, minImageWidth, resolveImageSource } from ".";

const asset = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

describe("resolveImageSource", () => {
  it.each<[string, string, string | undefined, string]>([
    ["http URL as written", "http://x.org/a.png", "/docs/n.md", "http://x.org/a.png"],
    ["https in capitals as written", "HTTPS://x.org/a.png", "/docs/n.md", "HTTPS://x.org/a.png"],
    ["data URL as written", "data:image/png;base64,AAAA", "/docs/n.md", "data:image/png;base64,AAAA"],
    ["asset URL as written", "asset://localhost/%2Fa.png", "/docs/n.md", "asset://localhost/%2Fa.png"],
    ["file URL as written", "file:///a.png", "/docs/n.md", "file:///a.png"],
    ["the page's own scheme as written", "quorlix://localhost/a.png", "/docs/n.md", "quorlix://localhost/a.png"],
    ["absolute path", "/pics/a b.png", "/docs/n.md", asset("/pics/a b.png")],
    ["drive letter and backslash", "C:\\pics\\a.png", undefined, asset("C:\\pics\\a.png")],
    ["drive letter and slash", "d:/pics/a.png", undefined, asset("d:/pics/a.png")],
    ["two backslashes", "\\\\server\\share\\a.png", undefined, asset("\\\\server\\share\\a.png")],
    ["bare name beside a saved document", "a.png", "/docs/n.md", asset("/docs/a.png")],
    ["relative path kept as text", "../img/./a%20b.png", "/docs/sub/n.md", asset("/docs/sub/../img/./a%20b.png")],
    ["a Windows document folder", "a.png", "C:\\docs\\n.md", asset("C:\\docs\\a.png")],
    ["a document path without a folder", "a.png", "n.md", asset("a.png")],
    ["untitled document: as written", "a.png", undefined, "a.png"],
    ["three backslashes are not a share", "\\\\\\x.png", undefined, "\\\\\\x.png"],
  ])("%s", (_name, source, docPath, expected) => {
    expect(resolveImageSource(source, () => docPath, asset)).toBe(expected);
  });

  it("a conversion that throws leaves the source as written", () => {
    const failing = () => {
      throw new Error("no host");
    };
    expect(resolveImageSource("/a.png", () => undefined, failing)).toBe("/a.png");
    expect(resolveImageSource("a.png", () => "/d/n.md", failing)).toBe("a.png");
  });
});

describe("finding images in a line", () => {
  it.each<[string, string, [number, number, string, string, number | null][]]>([
    ["a Markdown image", "see ![alt text](pic.png) here", [[4, 24, "pic.png", "alt text", null]]],
    ["empty alt", "![](p.png)", [[0, 10, "p.png", "", null]]],
    ["with a title: text", '![a](p.png "title")', []],
    ["a space in the source: text", "![a](my pic.png)", []],
    ["HTML tag with src, alt and width", '<img class="x" src="p.png" alt="A" width="120">', [[0, 47, "p.png", "A", 120]]],
    ["single quotes and a bare width", "<img src='p.png' alt='' width=64 />", [[0, 35, "p.png", "", 64]]],
    ["no alt, a width in px text", '<img src="p.png" width="50px">', [[0, 30, "p.png", "", 50]]],
    ["width= without digits first", '<img width="auto" src="p.png" data-width=7>', [[0, 43, "p.png", "", 7]]],
    ["a tag without a quoted src: text", "<img src=p.png>", []],
    ["two images in order", '<img src="b.png"> and ![a](a.png)', [[0, 17, "b.png", "", null], [22, 33, "a.png", "a", null]]],
  ])("%s", (_name, line, expected) => {
    expect(imagesInLine(line, 0).map((m) => [m.from, m.to, m.src, m.alt, m.width])).toEqual(expected);
  });
});

describe("the tag written back", () => {
  it("has exactly source, alt and width, in that order, escaped, without a closing slash", () => {
    const tag = imageTag('a&b "c" <d>.png', 'say "hi" & <bye>', 240);
    expect(tag).toBe('<img src="a&amp;b &quot;c&quot; &lt;d&gt;.png" alt="say &quot;hi&quot; &amp; &lt;bye&gt;" width="240">');
    const img = new DOMParser().parseFromString(tag, "text/html").body.firstElementChild!;
    expect(img.getAttributeNames()).toEqual(["src", "alt", "width"]);
    expect(img.getAttribute("src")).toBe('a&b "c" <d>.png');
    expect(img.getAttribute("alt")).toBe('say "hi" & <bye>');
  });
});

// A view of `doc` with the image plugin; images resolve through the fake `asset`.
function viewOf(doc: string, options: { readOnly?: boolean; path?: string } = {}): EditorView {
  return new EditorView({
    parent: document.body,
    state: EditorState.create({
      doc,
      extensions: [
        markdownSupport(),
        imagePlugin(() => options.path, asset),
        markdownTableExtensions(!!options.readOnly),
        EditorState.readOnly.of(!!options.readOnly),
      ],
    }),
  });
}

let views: EditorView[] = [];
afterEach(() => {
  views.forEach((v) => v.destroy());
  views = [];
  vi.restoreAllMocks();
});

function track(view: EditorView): EditorView {
  views.push(view);
  return view;
}

/** Drags the first image's handle by `dx` px; the image's rendered width follows its style. */
function dragHandle(view: EditorView, dx: number, startWidth = 100): void {
  const img = view.dom.querySelector(".quorlix-resizable-image img") as HTMLImageElement;
  img.getBoundingClientRect = () => ({ width: img.style.width ? parseFloat(img.style.width) : startWidth }) as DOMRect;
  const handle = view.dom.querySelector(".quorlix-resize-handle")!;
  handle.dispatchEvent(new MouseEvent("pointerdown", { clientX: 300, bubbles: true, cancelable: true }));
  window.dispatchEvent(new MouseEvent("pointermove", { clientX: 300 + dx }));
  window.dispatchEvent(new MouseEvent("pointerup", { clientX: 300 + dx }));
}

describe("image widgets", () => {
  it("show in place of their source, loaded from the document's folder, as elements with text attributes", () => {
    const view = track(viewOf('# Pics\n\n![a "quoted" <alt>](pic.png) and <img src="/abs/b.png" width="40">\n', { path: "/docs/n.md" }));
    const images = [...view.dom.querySelectorAll(".quorlix-resizable-image")];
    expect(images).toHaveLength(2);
    const [first, second] = images.map((w) => w.querySelector("img")!);
    expect(first.getAttribute("src")).toBe(asset("/docs/pic.png"));
    expect(first.getAttribute("alt")).toBe('a "quoted" <alt>');
    expect(first.draggable).toBe(false);
    expect(second.getAttribute("src")).toBe(asset("/abs/b.png"));
    expect(second.style.width).toBe("40px");
    expect(images[0].getAttribute("contenteditable")).toBe("false");
    const handle = images[0].querySelector(".quorlix-resize-handle") as HTMLElement;
    expect([handle.getAttribute("aria-hidden"), handle.title]).toEqual(["true", "Drag to resize"]);
    // The cursor on the image's line changes nothing: images show whatever the selection.
    view.dispatch({ selection: { anchor: 10 } });
    expect(view.dom.querySelectorAll(".quorlix-resizable-image")).toHaveLength(2);
  });

  it.each([
    ["narrower than 24 px stops at 24", -1_000, minImageWidth],
    ["wider than 4000 px stops at 4000", 10_000, maxImageWidth],
    ["in between, rounded", 20.6, 121],
  ])("a drag %s, and the release writes the tag", (_name, dx, width) => {
    const view = track(viewOf('x ![say "hi"](p.png) y'));
    dragHandle(view, dx);
    expect(view.state.doc.toString()).toBe(`x <img src="p.png" alt="say &quot;hi&quot;" width="${width}"> y`);
  });

  it("resizing an HTML tag keeps only source, alt and width", () => {
    const view = track(viewOf('<img class="wide" title="T" src="p.png" alt="A" width="300" style="border:0">'));
    dragHandle(view, -50, 300);
    expect(view.state.doc.toString()).toBe('<img src="p.png" alt="A" width="250">');
  });

  it("in a read-only state the handle does nothing", () => {
    const view = track(viewOf("![a](p.png)", { readOnly: true }));
    dragHandle(view, 50);
    expect(view.state.doc.toString()).toBe("![a](p.png)");
    expect((view.dom.querySelector(".quorlix-resizable-image img") as HTMLElement).style.width).toBe("");
  });

  it("an image that fails to load shows its alt text and no handle; without alt text, the web view's sign", () => {
    const view = track(viewOf("[![build status](https://ci.example.com/badge.svg)](https://ci.example.com) ![](gone.png)"));
    const [badge, bare] = [...view.dom.querySelectorAll<HTMLElement>(".quorlix-resizable-image")];
    for (const wrap of [badge, bare]) wrap.querySelector("img")!.dispatchEvent(new Event("error"));
    expect(badge.classList.contains("quorlix-image-missing")).toBe(true);
    expect(badge.querySelector(".quorlix-image-alt")?.textContent).toBe("build status");
    expect(bare.classList.contains("quorlix-image-missing")).toBe(false);
    expect(bare.querySelector(".quorlix-image-alt")).toBeNull();
    // A second failure (the element kept while typing above it) adds nothing.
    badge.querySelector("img")!.dispatchEvent(new Event("error"));
    expect(badge.querySelectorAll(".quorlix-image-alt")).toHaveLength(1);
  });

  it("typing above an image keeps its element, and the handle then writes into the moved range", () => {
    const view = track(viewOf("text ![a](p.png) end"));
    const before = view.dom.querySelector(".quorlix-resizable-image");
    view.dispatch({ changes: { from: 0, insert: "more " } });
    expect(view.dom.querySelector(".quorlix-resizable-image")).toBe(before);
    dragHandle(view, -40);
    expect(view.state.doc.toString()).toBe('more text <img src="p.png" alt="a" width="60"> end');
  });

  it("an image whose source changed is drawn anew", () => {
    const view = track(viewOf("![a](p.png)"));
    const before = view.dom.querySelector(".quorlix-resizable-image");
    view.dispatch({ changes: { from: 5, insert: "q" } });
    expect(view.dom.querySelector(".quorlix-resizable-image")).not.toBe(before);
    expect(view.dom.querySelector(".quorlix-resizable-image img")!.getAttribute("src")).toBe("qp.png");
  });

  it("a release after the document became shorter than the image's range writes nothing", () => {
    const view = track(viewOf("text ![a](p.png)"));
    const img = view.dom.querySelector(".quorlix-resizable-image img") as HTMLImageElement;
    img.getBoundingClientRect = () => ({ width: 100 }) as DOMRect;
    view.dom.querySelector(".quorlix-resize-handle")!.dispatchEvent(new MouseEvent("pointerdown", { clientX: 0 }));
    // The image is gone from the text while the pointer is still down (another window saved over it).
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: "x" } });
    window.dispatchEvent(new MouseEvent("pointerup", { clientX: 20 }));
    expect(view.state.doc.toString()).toBe("x");
  });

  it.each([
    ["a multi-line img tag", '<img\nsrc="a.png"\nalt="x">'],
    ["a multi-line alt text", "![first\nsecond](a.png)"],
    ["a tag whose attributes span lines, then text", 'before <img src="a.png"\n  width="40"> after'],
    ["an image inside a tag's alt", '<img alt="![a](b.png)" src="c.png">'],
    ["an image in a table's first cell", "![a](p.png) | b\n--|--\n1 | 2\n"],
  ])("%s does not throw, and nothing replaces a line break", (_name, doc) => {
    const error = vi.spyOn(console, "error");
    const view = track(viewOf(doc));
    view.dispatch({ changes: { from: 0, insert: "x\n" } });
    view.dispatch({ changes: { from: 0, to: 2 } });
    expect(error).not.toHaveBeenCalled();
    for (const widget of view.dom.querySelectorAll(".quorlix-resizable-image")) expect(widget.closest(".cm-line")).not.toBeNull();
  });
});
