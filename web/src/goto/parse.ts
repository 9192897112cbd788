// Reading a Go to Line entry: "42" or "42:7", checked in a fixed order so each mistake gets
// its own message.

export interface GoToTarget {
  line: number;
  column: number | null;
}

const grouped = new Intl.NumberFormat("en-US");

export function parseGoToLine(text: string, totalLines: number | null): GoToTarget | { error: string } {
  if (text.trim() === "") return { error: "Enter a line number, or line:column." };
  const match = /^ *([0-9]+) *(?::\s*([0-9]+) *)?$/.exec(text);
  if (!match || /\s/.test(text.replace(/ /g, ""))) return { error: "Use a line number, or line:column (e.g. 42 or 42:7)." };
  const line = Number(match[1]);
  const column = match[2] !== undefined ? Number(match[2]) : null;
  if (line > Number.MAX_SAFE_INTEGER || (column !== null && column > Number.MAX_SAFE_INTEGER))
    return { error: "That number is too large." };
  if (line === 0) return { error: "Line numbers start at 1." };
  if (column === 0) return { error: "Columns start at 1." };
  if (totalLines !== null && line > totalLines)
    return { error: `Line ${grouped.format(line)} is past the end (last line is ${grouped.format(totalLines)}).` };
  return { line, column };
}

export function goToLineHint(totalLines: number | null, indexingPercent: number | null, indexStopped = false): string {
  if (totalLines !== null) return `Line 1–${grouped.format(totalLines)}, optionally :column`;
  if (indexStopped) return "Line count unknown — any line number is accepted";
  if (indexingPercent !== null)
    return `Line count still indexing (${Math.round(indexingPercent)}%) — any line number is accepted`;
  return "Line count still indexing — any line number is accepted";
}
