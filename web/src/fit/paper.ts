// The page's own rules as printing reads them.
import { D, get } from "./dom";

// A media query list rewritten to what it means on paper: printed rules hold on the screen the
// fit measures, screen-only rules do not.
export const onPaper = (text: string) => {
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

// Every media query of the page's sheets is rewritten so, so that the screen layout measured
// here is the printed one, and printing itself reads the same.
export const printRules = () => {
  const rewrite = (media: MediaList) => {
    const text = media.mediaText;
    if (!text) return;
    const paper = onPaper(text);
    if (paper !== text) media.mediaText = paper;
  };
  const rules = (list: CSSRuleList) => {
    for (const rule of list) {
      if (rule instanceof CSSMediaRule) rewrite(rule.media);
      if (rule instanceof CSSImportRule) {
        rewrite(rule.media);
        if (rule.styleSheet) sheet(rule.styleSheet);
      } else if ('cssRules' in rule) {
        rules((rule as CSSGroupingRule).cssRules);
      }
    }
  };
  const sheet = (s: CSSStyleSheet) => {
    try { rewrite(s.media); rules(s.cssRules); } catch (e) { /* a sheet of another origin stays as it is */ }
  };
  for (const s of get(D, 'styleSheets', document)) sheet(s);
};
