// The shared table of patterns run by the web view's own JavaScript engine (JavaScriptCore), which
// reads some expressions otherwise than the engine Vitest runs on (classes in a lookbehind after a
// character outside the Basic Multilingual Plane). Bundled and evaluated by tools/page_in_webkit:
// it throws, naming each row whose matches differ from the disk search's.
import { compileSearchPattern, searchPatternOf } from "./searchPattern";
import { successiveMatches } from "./pageMatches";
import table from "./searchAgreement.json";
import type { PatternRow } from "./agreementRows";

const texts = table.texts as Record<string, string>;
const differ: string[] = [];
let compared = 0;
for (const row of table.patterns as PatternRow[]) {
  const compiled = compileSearchPattern(searchPatternOf(row.pattern, row.isRegex ?? true, row.wholeWord ?? false), { caseSensitive: row.caseSensitive ?? true });
  if (!compiled.ok) continue;
  for (const [kind, text] of Object.entries(texts)) {
    const disk = row[kind as "lf" | "crlf" | "mixed"];
    if ("refused" in disk) continue;
    const page = [...successiveMatches(new RegExp(compiled.regexp), text, 0, null, compiled.namesBreak)].map((m) => [m.index, m.index + m[0].length]);
    compared++;
    if (JSON.stringify(page) !== JSON.stringify(disk)) differ.push(`${kind} ${JSON.stringify(row.pattern)}: ${JSON.stringify(page)} where the disk finds ${JSON.stringify(disk)}`);
  }
}
if (differ.length > 0) throw new Error(`${differ.length} of ${compared} differ:\n${differ.join("\n")}`);
(globalThis as { result?: string }).result = `${compared} rows agree`;
