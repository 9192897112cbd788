// An image shown in place of its source, with a handle that resizes it; the new width is
// written back into the document as an img tag.
import { EditorView, WidgetType } from "@codemirror/view";

export const minImageWidth = 24;
export const maxImageWidth = 4000;

export function clampImageWidth(width: number): number {
  return Math.min(maxImageWidth, Math.max(minImageWidth, width));
}

function escapeAttribute(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/** The tag a resized image is written back as: source as written, alt text and width, nothing else. */
export function imageTag(src: string, alt: string, width: number): string {
  return `<img src="${escapeAttribute(src)}" alt="${escapeAttribute(alt)}" width="${width}">`;
}

/**
 * An image that cannot be shown (a missing file, an address that is not loaded) shows its alt
 * text in its place; the web view alone shows a sign without it, or the alt text under the
 * handle. Without an image there is nothing to resize, so the handle goes too. An image without
 * alt text keeps the web view's sign, the one thing there is to show.
 */
export function showAltText(wrap: HTMLElement, img: HTMLImageElement): void {
  if (!img.alt || wrap.classList.contains("quorlix-image-missing")) return;
  const text = wrap.ownerDocument.createElement("span");
  text.className = "quorlix-image-alt";
  text.textContent = img.alt;
  wrap.insertBefore(text, img);
  wrap.classList.add("quorlix-image-missing");
}

// A drawn image element remembers the widget it currently shows.
const shownWidget = Symbol("quorlix image widget");
type ImageElement = HTMLElement & { [shownWidget]?: ImageWidget };

export class ImageWidget extends WidgetType {
  constructor(
    readonly src: string,
    readonly resolvedSrc: string,
    readonly alt: string,
    readonly width: number | null,
    readonly from: number,
    readonly to: number,
  ) {
    super();
  }

  // Position is part of equality: the widget writes back into its own range.
  override eq(other: ImageWidget): boolean {
    return (
      this.src === other.src &&
      this.resolvedSrc === other.resolvedSrc &&
      this.alt === other.alt &&
      this.width === other.width &&
      this.from === other.from &&
      this.to === other.to
    );
  }

  toDOM(view: EditorView): HTMLElement {
    const doc = view.dom.ownerDocument;
    const wrap: ImageElement = doc.createElement("span");
    wrap.className = "quorlix-resizable-image";
    wrap.setAttribute("contenteditable", "false");
    const img = wrap.appendChild(doc.createElement("img"));
    img.src = this.resolvedSrc;
    img.alt = this.alt;
    img.draggable = false;
    if (this.width !== null) img.style.width = `${this.width}px`;
    const handle = wrap.appendChild(doc.createElement("span"));
    handle.className = "quorlix-resize-handle";
    handle.setAttribute("aria-hidden", "true");
    handle.title = "Drag to resize";
    wrap[shownWidget] = this;
    handle.addEventListener("pointerdown", (event) => wrap[shownWidget]?.startResize(view, wrap, img, event));
    img.addEventListener("error", () => showAltText(wrap, img));
    return wrap;
  }

  /**
   * An image that only moved keeps its element: typing above an image shifts its range on every
   * key, and drawing it anew would load and lay out the image each time. The element's handle
   * then writes into the new range.
   */
  override updateDOM(dom: ImageElement): boolean {
    const shown = dom[shownWidget];
    if (!shown || shown.resolvedSrc !== this.resolvedSrc || shown.alt !== this.alt || shown.width !== this.width) return false;
    dom[shownWidget] = this;
    return true;
  }

  override ignoreEvent(): boolean {
    return true;
  }

  private startResize(view: EditorView, wrap: ImageElement, img: HTMLImageElement, down: PointerEvent): void {
    if (view.state.readOnly) return;
    down.preventDefault();
    const startX = down.clientX;
    const startWidth = img.getBoundingClientRect().width;
    const win = img.ownerDocument.defaultView ?? window;
    const move = (event: PointerEvent) => {
      img.style.width = `${clampImageWidth(startWidth + event.clientX - startX)}px`;
    };
    const up = () => {
      win.removeEventListener("pointermove", move);
      win.removeEventListener("pointerup", up);
      // An image whose source changed meanwhile was drawn anew; this element is gone.
      if (!wrap.isConnected) return;
      const target = wrap[shownWidget] ?? this;
      const width = clampImageWidth(Math.round(img.getBoundingClientRect().width));
      if (view.state.doc.length < target.to) return;
      view.dispatch({ changes: { from: target.from, to: target.to, insert: imageTag(target.src, target.alt, width) } });
    };
    win.addEventListener("pointermove", move);
    win.addEventListener("pointerup", up);
  }
}
