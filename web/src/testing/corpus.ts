// Real public Markdown documents, copied whole (where each came from is in corpus/SOURCES.tsv):
// code fenced and indented in many languages, HTML blocks and comments, tables, nested lists and
// quotes, in many scripts, two of them with CRLF line endings.
const files = import.meta.glob<string>("./corpus/*.md", { query: "?raw", import: "default", eager: true });

/** The documents by file name. */
export const corpus: Record<string, string> = Object.fromEntries(Object.entries(files).map(([path, text]) => [path.replace("./corpus/", ""), text]));
