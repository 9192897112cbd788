// The rows of searchAgreement.json, the table of what the disk search finds and replaces that the
// page's own search is checked against (in Vitest and in the web view's JavaScript engine).

// A row's matches in one text, as [start, end] offsets, or the disk search's refusal.
export type Found = number[][] | { refused: string };

// A pattern and how it is searched for; the flags default to a case-sensitive regular expression.
export interface Row {
  pattern: string;
  isRegex?: boolean;
  caseSensitive?: boolean;
  wholeWord?: boolean;
}

export interface PatternRow extends Row {
  lf: Found;
  crlf: Found;
  mixed: Found;
}

export interface ReplacementRow extends Row {
  replacement: string;
  lf: string | { refused: string };
  crlf: string | { refused: string };
  mixed: string | { refused: string };
}
