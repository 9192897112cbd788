// The DOM as the fit reaches it. The document's named elements (an <img name="body">, say) shadow
// its properties, so everything is reached through the prototypes' own getters and methods.

export const D = Document.prototype,
  N = Node.prototype,
  E = Element.prototype,
  H = HTMLElement.prototype;

// A property read through the prototype that defines it, never through the object itself.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export const get = (proto: object, name: string, object: unknown): any => Object.getOwnPropertyDescriptor(proto, name)!.get!.call(object);

export const rect = (element: Node): DOMRect => E.getBoundingClientRect.call(element as Element);
export const px = (value: string) => parseFloat(value) || 0;
export const computed = (element: Node) => getComputedStyle(element as Element);
export const isHeading = (element: Element) => /^h[1-6]$/.test(element.localName);

// A style element of the fit's own, at the end of the head.
export const style = (text: string): HTMLStyleElement => {
  const doc = document;
  const head = get(D, "head", doc) || get(D, "documentElement", doc);
  const element = D.createElement.call(doc, "style");
  N.appendChild.call(element, D.createTextNode.call(doc, text));
  return N.appendChild.call(head, element) as HTMLStyleElement;
};

// How a node is laid out: as a table, a block, part of a line, or otherwise.
export type Kind = "table" | "block" | "line" | "other";
export const kind = (element: Node): Kind => {
  const display = computed(element).display;
  if (display === "table") return "table";
  if (display === "block" || display === "flow-root" || display === "list-item") return "block";
  if (display === "none" || display === "contents" || display.startsWith("inline")) return "line";
  return "other";
};

// The inner edges of an element's box: what is in it must fit between them.
export const content = (element: Element) => {
  const r = rect(element),
    s = computed(element);
  return { left: r.left + px(s.borderLeftWidth) + px(s.paddingLeft), right: r.right - px(s.borderRightWidth) - px(s.paddingRight) };
};
