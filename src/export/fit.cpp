#include <cmath>
#include <cstdint>

#include "export/export.h"

namespace quorlix::exporting {

namespace {

// WebKit lays a printed page out 1.25 CSS px wide per point of the paper's printable width (its
// least shrink factor) and shrinks wider content by at most 1.6 times more, cutting off the rest.
constexpr double kPrintLayoutPxPerPoint = 1.25;
// Body text is half a point high at this scale: content wider than it allows is refused rather
// than printed unreadably small.
constexpr double kLeastPrintScale = 0.0375;
// Layout widths are fractional and measured widths whole: one pixel more is still a fit.
constexpr double kFitTolerancePx = 1;

// Only the renderings take these rules; the HTML export keeps its own page. Long words break
// where nothing else would keep them on the line; a table's cells keep their words whole until
// the script decides a table needs more (it breaks them, column by column, before shrinking).
// Code blocks wrap in the image as they do on paper.
constexpr std::string_view kReflowCss =
    "body { overflow-wrap: anywhere; } "
    "td, th { overflow-wrap: break-word; } "
    "pre { white-space: pre-wrap; } "
    "img { max-width: 100%; }";

// Runs in the export view, in a script world of its own. It lays the page out as the rendering
// will (for print: the page's print rules in force, the body spread over the layout width),
// lets long words break, and shrinks alone each block that still sticks out of
// the body's content box on either side. It answers the width the page then needs: the layout
// width or less when everything fits, more when something does not (a block that would need
// less than the least scale is left as it is and its width answered, so that the caller refuses
// the document rather than cut the block).
//
// The document's named elements (an <img name="body">, say) shadow its properties, so the DOM is
// reached through the prototypes' own getters and methods.
constexpr std::string_view kFitScript = R"js((() => {
  const PRINT = %PRINT%, WIDTH = %WIDTH%, PAGE = %PAGE%, LEAST = %LEAST%, SLACK = %SLACK%;
  const D = Document.prototype, N = Node.prototype, E = Element.prototype, H = HTMLElement.prototype;
  const get = (proto, name, object) => Object.getOwnPropertyDescriptor(proto, name).get.call(object);
  const doc = document;
  const root = get(D, 'documentElement', doc);
  const head = get(D, 'head', doc) || root;
  const style = (text) => {
    const element = D.createElement.call(doc, 'style');
    N.appendChild.call(element, D.createTextNode.call(doc, text));
    return N.appendChild.call(head, element);
  };
  const computed = (element) => getComputedStyle(element);

  if (PRINT) {
    // The page's own rules as printing reads them: a media query list is rewritten to what it
    // means on paper, so the screen layout measured here is the printed one, and printing
    // itself reads the same.
    const onPaper = (text) => {
      const kept = [];
      for (const query of text.split(',')) {
        const q = query.trim();
        const m = /^(not\s+|only\s+)?([a-z-]+)(\s+and\s+([\s\S]*))?$/i.exec(q);
        if (!m || /^(and|not|only)$/i.test(m[2])) { kept.push(q); continue; }
        const printed = /^(print|all)$/i.test(m[2]), rest = m[4];
        if (/^not/i.test(m[1] || '')) {
          if (!printed) kept.push('all');
          else if (rest) kept.push('not all and ' + rest);
        } else if (printed) {
          kept.push(rest ? 'all and ' + rest : 'all');
        }
      }
      return kept.length ? kept.join(', ') : 'not all';
    };
    const rewrite = (media) => {
      const text = media.mediaText;
      if (!text) return;
      const paper = onPaper(text);
      if (paper !== text) media.mediaText = paper;
    };
    const rules = (list) => {
      for (const rule of list) {
        if (rule instanceof CSSMediaRule) rewrite(rule.media);
        if (rule instanceof CSSImportRule) {
          rewrite(rule.media);
          if (rule.styleSheet) sheet(rule.styleSheet);
        } else if (rule.cssRules) {
          rules(rule.cssRules);
        }
      }
    };
    const sheet = (s) => {
      try { rewrite(s.media); rules(s.cssRules); } catch (e) { /* a sheet of another origin stays as it is */ }
    };
    for (const s of get(D, 'styleSheets', doc)) sheet(s);
    // A document of no height prints no page at all; it is one blank page. Content of any
    // height is taller than this, so no other document gains a page.
    style('html { min-height: 1px !important; }');
  }
  const body = get(D, 'body', doc);
  if (!body) return WIDTH;
  const probe = PRINT ? style('html { width: ' + WIDTH + 'px !important; } ' +
    'body { max-width: none !important; margin: 0 !important; padding: 0 !important; }') : null;
  const scrolls = (element) => get(E, 'scrollWidth', element) > get(E, 'clientWidth', element) + SLACK;
  // A page with nothing set right to left can only stick out to the right, which the body's
  // scroll width tells at once (and a code block's, which scrolls on screen): measuring every
  // line of a long document, or laying it out again under the reflow rules, takes a while.
  const styles = Array.from(D.querySelectorAll.call(doc, 'style'), (element) => get(N, 'textContent', element)).join(' ');
  const leftward = D.querySelector.call(doc, '[dir]:not([dir="ltr" i]), [style*="direction" i], bdo') !== null || /direction/i.test(styles);
  if (leftward || scrolls(body) || Array.from(D.querySelectorAll.call(doc, 'pre'), scrolls).includes(true)) style(%REFLOW%);

  const rect = (element) => E.getBoundingClientRect.call(element);
  const px = (value) => parseFloat(value) || 0;
  const bodyRect = rect(body), bodyStyle = computed(body);
  const lo = bodyRect.left + px(bodyStyle.borderLeftWidth) + px(bodyStyle.paddingLeft);
  const hi = bodyRect.right - px(bodyStyle.borderRightWidth) - px(bodyStyle.paddingRight);
  const outside = (x) => x.left < lo - SLACK || x.right > hi + SLACK;

  // Where a node and everything in it lies across the page: an element's box, the text of every
  // line in it (which may stick out on either side, out of reach of scrollWidth), and what
  // scrolling would reach on the side its direction opens.
  const extent = (node, withBox) => {
    const element = node.nodeType === Node.ELEMENT_NODE;
    const box = element ? rect(node) : null;
    let left = withBox ? box.left : Infinity, right = withBox ? box.right : -Infinity;
    const range = D.createRange.call(doc);
    range.selectNodeContents(node);
    const text = range.getBoundingClientRect();
    if (text.width || text.height) {
      left = Math.min(left, text.left);
      right = Math.max(right, text.right);
    }
    if (element) {
      const scroll = get(E, 'scrollWidth', node);
      if (scroll > get(E, 'clientWidth', node) + SLACK) {
        if (computed(node).direction === 'rtl') left = Math.min(left, box.right - scroll);
        else right = Math.max(right, box.left + scroll);
      }
    }
    if (left > right) return { left: lo, right: lo, box };
    return { left, right, box };
  };

  let refused = 0;
  const scaled = new Set(), holding = new Set();
  // Shrinks one block alone until it fits, scaled about the side it is laid out from. A scale
  // (unlike CSS zoom, under which WebKit keeps text at 9 px at least) shrinks text and boxes
  // alike but leaves the layout as it was: the space below the block is taken back with its
  // bottom margin. On paper the block must not be cut between pages, so it is kept on one; a
  // block taller than a page is left to the sheet. A block that would need less than the least
  // scale is left whole and its width answered, so that the document is refused rather than
  // cut; in an image it takes the least scale.
  const shrink = (element, x) => {
    const rtl = computed(element).direction === 'rtl';
    const anchor = Math.min(Math.max(rtl ? x.box.right : x.box.left, lo), hi);
    let factor = 1;
    if (x.right > hi) factor = Math.min(factor, (hi - anchor) / (x.right - anchor));
    if (x.left < lo) factor = Math.min(factor, (anchor - lo) / (anchor - x.left));
    if (!(factor > 0)) factor = (hi - lo) / (x.right - x.left);
    // A little under the exact figure, so that rounding in the layout leaves it inside.
    let scale = Math.min(factor, 1) * 0.999;
    if (scale < LEAST) {
      if (PRINT) return void (refused = Math.max(refused, x.right - x.left));
      scale = LEAST;
    }
    const height = get(H, 'offsetHeight', element);
    if (PRINT && height * scale > PAGE) return;
    scaled.add(element);
    for (let up = get(N, 'parentElement', element); up && up !== body; up = get(N, 'parentElement', up)) holding.add(up);
    const css = get(H, 'style', element);
    css.setProperty('transform', 'scale(' + scale + ')', 'important');
    css.setProperty('transform-origin', (anchor - x.box.left) + 'px 0', 'important');
    css.setProperty('margin-bottom', (px(computed(element).marginBottom) - height * (1 - scale)) + 'px', 'important');
    // Layout overflow, which printing sizes its page by, still counts the block at its full
    // width: a wrapper of the container's width clips that away (nothing of the scaled block
    // lies outside it) and keeps the block on one page.
    const wrapper = D.createElement.call(doc, 'div');
    const outer = get(H, 'style', wrapper);
    outer.setProperty('overflow-x', 'clip', 'important');
    if (PRINT) outer.setProperty('break-inside', 'avoid', 'important');
    N.insertBefore.call(get(N, 'parentNode', element), wrapper, element);
    N.appendChild.call(wrapper, element);
  };

  // A table too wide first breaks the long words of its widest columns: those wider than both
  // an equal share of the room and a quarter of it, as a link or a key is. When that is not
  // enough, or its words are short, it keeps its words whole and is shrunk.
  const breakCells = (table) => {
    let columns = 1;
    for (const row of get(HTMLTableElement.prototype, 'rows', table))
      columns = Math.max(columns, get(HTMLTableRowElement.prototype, 'cells', row).length);
    const share = Math.max((hi - lo) / columns, (hi - lo) / 4);
    // Every width is read before any cell changes, so that the table is laid out once, not
    // once per cell.
    const broken = Array.from(E.querySelectorAll.call(table, 'td, th')).filter((cell) => rect(cell).width > share);
    for (const cell of broken) get(H, 'style', cell).setProperty('overflow-wrap', 'anywhere', 'important');
    const x = extent(table, true);
    if (!broken.length || !outside(x)) return x;
    for (const cell of broken) get(H, 'style', cell).removeProperty('overflow-wrap');
    return extent(table, true);
  };

  const kind = (element) => {
    const display = computed(element).display;
    if (display === 'table') return 'table';
    if (display === 'block' || display === 'flow-root' || display === 'list-item') return 'block';
    if (display === 'none' || display === 'contents' || display.startsWith('inline')) return 'line';
    return 'other';
  };

  // A node that sticks out, measured before anything in it was shrunk. A block whose own lines
  // fit hands the work down to the blocks in it that stick out; anything else is shrunk whole,
  // with all it holds, so that nothing is shrunk twice.
  const fit = (node, x) => {
    const what = node === body ? 'block' : kind(node);
    if (what === 'table') x = breakCells(node);
    if (what === 'block') {
      // Lines directly in the body cannot be shrunk apart from it: the sheet takes them.
      const whole = node === body;
      const wide = [];
      let ownLines = !whole && (x.box.left < lo - SLACK || x.box.right > hi + SLACK);
      for (let child = get(N, 'firstChild', node); child && !ownLines; child = get(N, 'nextSibling', child)) {
        const type = child.nodeType;
        if (type !== Node.ELEMENT_NODE && type !== Node.TEXT_NODE) continue;
        const c = extent(child, type === Node.ELEMENT_NODE);
        if (!outside(c)) continue;
        if (type === Node.ELEMENT_NODE && kind(child) !== 'line') wide.push([child, c]);
        else ownLines = !whole;
      }
      if (!ownLines) {
        for (const [child, c] of wide) fit(child, c);
        return;
      }
    }
    if (outside(x)) shrink(node, x);
  };

  // How far right a node reaches once the blocks are shrunk. Layout overflow, and so
  // scrollWidth, still counts a scaled block at its full width: it is measured by its boxes and
  // lines alone, and the blocks that hold one by what they hold.
  const reach = (node) => {
    if (node.nodeType !== Node.ELEMENT_NODE) return node.nodeType === Node.TEXT_NODE ? extent(node, false).right : -Infinity;
    if (scaled.has(node)) {
      const range = D.createRange.call(doc);
      range.selectNodeContents(node);
      return Math.max(rect(node).right, range.getBoundingClientRect().right);
    }
    if (!holding.has(node)) return extent(node, true).right;
    let right = rect(node).right;
    for (let child = get(N, 'firstChild', node); child; child = get(N, 'nextSibling', child)) right = Math.max(right, reach(child));
    return right;
  };

  const quick = !leftward && !scrolls(body);
  const whole = quick ? null : extent(body, false);
  let needed = hi - lo;
  if (whole && outside(whole)) {
    fit(body, whole);
    for (let child = get(N, 'firstChild', body); child; child = get(N, 'nextSibling', child)) needed = Math.max(needed, reach(child) - lo);
  }
  if (PRINT) {
    // The print rules keep code, quotes and tables on one page. One taller than a page cannot
    // be, and WebKit then no longer moves a line that meets the page's end to the next page: the
    // line is cut in two across the pages. Such a block breaks between its lines.
    for (const block of D.querySelectorAll.call(doc, 'pre, blockquote, table'))
      if (get(H, 'offsetHeight', block) > PAGE) get(H, 'style', block).setProperty('break-inside', 'auto', 'important');
  }
  if (probe) Element.prototype.remove.call(probe);
  // More than the layout width only for what is still too wide: the sheet is enlarged for it.
  return Math.max(refused, needed > hi - lo + SLACK ? needed : WIDTH);
})())js";

std::string number_text(double value) { return std::to_string(value); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
}

std::string js_string(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace

double print_layout_width(const PaperGeometry& paper) { return (paper.width_pt - 2 * kPdfMarginPt) * kPrintLayoutPxPerPoint; }
double print_layout_height(const PaperGeometry& paper) { return (paper.height_pt - 2 * kPdfMarginPt) * kPrintLayoutPxPerPoint; }

std::string fit_script(FitFor target, double layout_width, double page_height) {
  std::string script(kFitScript);
  replace_all(script, "%PRINT%", target == FitFor::print ? "true" : "false");
  replace_all(script, "%WIDTH%", number_text(layout_width));
  replace_all(script, "%PAGE%", number_text(page_height));
  replace_all(script, "%LEAST%", number_text(kLeastPrintScale));
  replace_all(script, "%SLACK%", number_text(kFitTolerancePx));
  replace_all(script, "%REFLOW%", js_string(kReflowCss));
  return script;
}

Result<double> print_scale(double layout_width, double wide) {
  if (!std::isfinite(wide) || wide <= layout_width + kFitTolerancePx) return 1.0;
  double scale = layout_width / wide;
  if (scale < kLeastPrintScale) {
    auto whole = [](double px) { return std::to_string(static_cast<std::uint64_t>(std::min(px, 1e15))); };
    return std::unexpected("the document is too wide to print (" + whole(wide) + " px wide; the limit is " +
                           whole(layout_width / kLeastPrintScale) + " px)");
  }
  return scale;
}

}  // namespace quorlix::exporting
