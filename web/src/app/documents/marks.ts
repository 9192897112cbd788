// Timings for the page benchmark: the open's answer, and the first frame that shows its lines.
// Marks are diagnostics only; nothing in the page reads them.

export function mark(name: string, path: string): void {
  try {
    performance.mark(name, { detail: path });
  } catch {
    // A page without the timing interface simply records nothing.
  }
}

/** The lines are in the editor's DOM by the next frame; the task after that frame's callbacks
 *  runs once it has been laid out and painted. */
export function markFirstFrame(path: string): void {
  mark("quorlix:first-lines-arrived", path);
  if (typeof requestAnimationFrame === "function")
    requestAnimationFrame(() => setTimeout(() => mark("quorlix:first-lines-shown", path), 0));
}
