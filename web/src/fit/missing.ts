// Pictures that failed to load.
import { missingFrame } from "./decide";
import { D, E, H, N, get, rect } from "./dom";

// An image that failed to load (an address that does not answer, an empty or unreadable file)
// is drawn by the fit itself: a frame holding its alternative text, as a browser shows it, so
// that its words reach the paper; WebKit drew a frame with a "?" and no words where the frame
// was smaller than the text. The frame keeps the sizes the document gave the image (a width or
// a height set on it), grown where its words need more, and its words decide a size not given:
// the engine made a square of the one given, so that a logo 100% wide printed two thirds of a
// page high and an icon only given a height broke its words inside them. It is an ordinary box,
// laid out and printed alike, where the engine's own drawing was not what the fit measured.
export const drawMissing = () => {
  const doc = document;
  const I = HTMLImageElement.prototype;
  const missing: [HTMLImageElement, string, { width: number | null; height: number | null }][] = [];
  for (const img of D.querySelectorAll.call(doc, 'img') as NodeListOf<HTMLImageElement>) {
    const alt = E.getAttribute.call(img, 'alt') || '';
    if (!/\S/.test(alt) || !get(I, 'complete', img) || get(I, 'naturalWidth', img) > 0 || get(I, 'naturalHeight', img) > 0) continue;
    const css = get(H, 'style', img);
    const given = (name: string) => E.hasAttribute.call(img, name) || css.getPropertyValue(name) !== '';
    missing.push([img, alt, missingFrame(given('width'), given('height'), rect(img))]);
  }
  // Every size is read before any image is replaced, so that the page is laid out once.
  for (const [img, alt, box] of missing) {
    const frame = D.createElement.call(doc, 'span');
    E.setAttribute.call(frame, 'class', 'quorlix-missing');
    E.setAttribute.call(frame, 'role', 'img');
    N.appendChild.call(frame, D.createTextNode.call(doc, alt));
    const css = get(H, 'style', frame);
    // Its baseline is its bottom edge, as an image's is, so that the line around it lies as it did.
    const rules: [string, string][] = [['display', 'inline-block'], ['box-sizing', 'border-box'], ['overflow', 'hidden'],
      ['vertical-align', 'baseline'], ['max-width', '100%'], ['border', '1px solid #c0c0c0'], ['padding', '0 2px'],
      ['overflow-wrap', 'anywhere'], ['line-height', '1.2'], ['text-align', 'start'], ['text-indent', '0'], ['break-inside', 'avoid']];
    if (box.width !== null) rules.push(['width', box.width + 'px']);
    if (box.height !== null) rules.push(['min-height', box.height + 'px']);
    for (const [name, value] of rules) css.setProperty(name, value, 'important');
    N.replaceChild.call(get(N, 'parentNode', img), frame, img);
  }
};
