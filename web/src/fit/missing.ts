// Pictures that failed to load.
import { D, E, H, N, get, rect } from "./dom";

// An image that failed to load (an address that does not answer, an empty or unreadable file)
// is drawn by the fit itself: a frame holding its alternative text, as a browser shows it, so
// that its words reach the paper; WebKit drew a frame with a "?" and no words where the frame
// was smaller than the text. The frame keeps the box the image was given (a width or a height
// set on it), grown where its words need more; an image given no size is as wide as its words.
// It is an ordinary box, laid out and printed alike, where the engine's own drawing was not
// what the fit measured.
export const drawMissing = () => {
  const doc = document;
  const I = HTMLImageElement.prototype;
  const missing: [HTMLImageElement, string, DOMRect | null][] = [];
  for (const img of D.querySelectorAll.call(doc, 'img') as NodeListOf<HTMLImageElement>) {
    const alt = E.getAttribute.call(img, 'alt') || '';
    if (!/\S/.test(alt) || !get(I, 'complete', img) || get(I, 'naturalWidth', img) > 0 || get(I, 'naturalHeight', img) > 0) continue;
    const css = get(H, 'style', img);
    const sized = E.hasAttribute.call(img, 'width') || E.hasAttribute.call(img, 'height') || css.getPropertyValue('width') || css.getPropertyValue('height');
    missing.push([img, alt, sized ? rect(img) : null]);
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
    if (box) rules.push(['width', box.width + 'px'], ['min-height', box.height + 'px']);
    for (const [name, value] of rules) css.setProperty(name, value, 'important');
    N.replaceChild.call(get(N, 'parentNode', img), frame, img);
  }
};
