// UTF-8 lengths and offsets of editor text: the native side counts in bytes, the editor in UTF-16
// units.

function utf8Units(code: number): number {
  return code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
}

const nonAscii = /[^\x00-\x7f]/;

/** The UTF-8 length of a text (a lone surrogate counts as the replacement character it encodes to). */
export function utf8Length(text: string): number {
  // Code is mostly ASCII, where bytes and units agree; the regular expression scans far faster
  // than a loop over the units.
  if (!nonAscii.test(text)) return text.length;
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d < 0xe000) {
        bytes += 4;
        i++;
        continue;
      }
    }
    bytes += utf8Units(c);
  }
  return bytes;
}

/**
 * Editor positions of UTF-8 byte offsets into `text`, in one walk. An offset inside a
 * multi-byte character maps to the position after it; offsets past the end map to the end.
 */
export function byteOffsetsToPositions(text: string, offsets: readonly number[]): number[] {
  const out = new Array<number>(offsets.length);
  if (!nonAscii.test(text)) {
    for (let i = 0; i < offsets.length; i++) out[i] = Math.min(Math.max(offsets[i], 0), text.length);
    return out;
  }
  const order = offsets.map((_, i) => i).sort((a, b) => offsets[a] - offsets[b]);
  let k = 0;
  while (k < order.length && offsets[order[k]] <= 0) out[order[k++]] = 0;
  let b = 0;
  let u = 0;
  while (k < order.length && u < text.length) {
    const c = text.charCodeAt(u);
    let units = 1;
    let bytes = utf8Units(c);
    if (c >= 0xd800 && c < 0xdc00 && u + 1 < text.length) {
      const d = text.charCodeAt(u + 1);
      if (d >= 0xdc00 && d < 0xe000) {
        units = 2;
        bytes = 4;
      }
    }
    b += bytes;
    u += units;
    while (k < order.length && offsets[order[k]] <= b) out[order[k++]] = u;
  }
  while (k < order.length) out[order[k++]] = text.length;
  return out;
}
