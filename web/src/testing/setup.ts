import { afterAll, afterEach, vi } from "vitest";

// jsdom has no layout: give ranges the empty geometry that elements already have, so the
// editor's measuring code runs (against zero sizes) instead of failing.
const emptyRects = () => Object.assign([] as DOMRect[], { item: () => null }) as unknown as DOMRectList;
const emptyRect = () => ({ x: 0, y: 0, width: 0, height: 0, top: 0, left: 0, right: 0, bottom: 0, toJSON() {} }) as DOMRect;
if (typeof Range !== "undefined") {
  Range.prototype.getClientRects ??= emptyRects;
  Range.prototype.getBoundingClientRect ??= emptyRect;
}
if (typeof Element !== "undefined") Element.prototype.scrollIntoView ??= function () {};

// The files share one environment per worker: what a file leaves in the document or the timers
// goes with it, so that the next file starts as a file of its own would.
afterAll(() => {
  vi.useRealTimers();
  if (typeof document !== "undefined") document.body.replaceChildren();
});

// The tests of a file run one after another with no turn of the event loop between them, so a
// worker reads no message from the runner for as long as a file of many tests lasts; on a busy
// machine the runner's own calls then time out ("Timeout calling onTaskUpdate") though every test
// passed. A turn after any test that ends a second or more after the last one keeps them answered
// (through the timer of the file's start: a test's fake timers must not hold the turn back).
const realSetTimeout = globalThis.setTimeout;
let lastTurn = performance.now();
afterEach(async () => {
  if (performance.now() - lastTurn < 1000) return;
  await new Promise<void>((resolve) => realSetTimeout(resolve, 0));
  lastTurn = performance.now();
});
