import { describe, expect, it } from "vitest";
import { encodingLabel, fileExtension, formatFields, formatSize, lineEndingTitle, modeFromPath, saveFormat } from "./format";
import {
  afterIndexEvent,
  editBlockedReason,
  fileName,
  indexStopOf,
  moveItem,
  newTabDoc,
  sameFile,
  saveBlockedReason,
  type IndexStops,
} from "./tabs";

describe("document format helpers", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10240, "10 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [5 * 1024 ** 3, "5.0 GB"],
    [2048 * 1024 ** 4, "2048 TB"],
  ])("formatSize(%d) = %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    ["notes.MD", "md", "markdown"],
    ["README.mdx", "mdx", "markdown"],
    ["main.rs", "rs", "code"],
    ["C:\\src\\app.TSX", "tsx", "code"],
    [".bashrc", "", "plaintext"],
    ["Makefile", "", "plaintext"],
    ["archive.tar.gz", "gz", "plaintext"],
    ["/home/u/dir.d/file", "", "plaintext"],
  ])("%s: extension %j, mode %s", (path, ext, mode) => {
    expect(fileExtension(path)).toBe(ext);
    expect(modeFromPath(path)).toBe(mode);
  });

  it("labels, titles and the fields copied between replies and tabs", () => {
    expect(encodingLabel("utf-16le-nobom")).toBe("UTF-16 LE (no BOM)");
    expect(encodingLabel("windows-1252")).toBe("Windows-1252");
    expect(encodingLabel("koi8-r")).toBe("koi8-r");
    expect(lineEndingTitle("CRLF")).toBe("Line endings: CRLF (Windows)");
    expect(lineEndingTitle("NEL")).toBe("Line endings: NEL");
    expect(formatFields({ encoding: "UTF-8", encodingId: "utf-8", lineEnding: "CRLF", extra: 1 } as never)).toEqual({
      encoding: "UTF-8",
      encodingId: "utf-8",
      lineEnding: "CRLF",
    });
    expect(saveFormat({ encodingId: "windows-1252", lineEnding: "CR" })).toEqual({ encoding: "windows-1252", lineEnding: "CR" });
  });
});

describe("tabs", () => {
  it.each([
    ["/a/./b/../c.txt", "/a/c.txt", true],
    ["/a/b/../../../c", "/../c", true],
    ["a/b", "a/b/", true],
    ["/Users/me/Notes.md", "/Users/me/notes.md", false],
    ["C:\\Users\\Me\\Notes.md", "c:/users/me/notes.md", true],
    ["C:\\..\\x", "C:/x", true],
    ["\\\\server\\share\\A.txt", "\\\\SERVER/share/a.txt", true],
    ["\\\\server\\share\\A.txt", "/server/share/a.txt", false],
  ])("sameFile(%j, %j) is %s", (a, b, same) => {
    expect(sameFile(a, b)).toBe(same);
  });

  it.each([
    ["/home/u/notes.md", "notes.md"],
    ["C:\\docs\\a.txt", "a.txt"],
    ["/home/u/dir/", "dir"],
    ["/", "/"],
  ])("fileName(%j) = %j", (path, name) => {
    expect(fileName(path)).toBe(name);
  });

  it("a new tab takes the defaults and the default format", () => {
    const tab = newTabDoc("doc-1", { wrapDefault: false, rulerDefault: true });
    expect(tab).toMatchObject({ title: "Untitled", lineWrap: false, ruler: true, encoding: "UTF-8", lineEnding: "LF", otherLineEndings: null, windowLastLineShownBytes: null, reads: 0 });
    expect(Object.keys(tab)).toHaveLength(32);
  });

  it("blocked reasons", () => {
    const tab = newTabDoc("doc-1", { wrapDefault: true, rulerDefault: false });
    expect(editBlockedReason({ ...tab, loading: true })).toBe("Untitled is still loading.");
    expect(editBlockedReason({ ...tab, placeholder: "not-found" })).toBe(
      "Untitled is a placeholder for a file that couldn't be opened.",
    );
    expect(saveBlockedReason({ ...tab, loading: true })).toBe(
      "Untitled is still loading — it can't be saved until it has finished.",
    );
    expect(saveBlockedReason({ ...tab, placeholder: "unreadable" })).toBe(
      "Untitled can't be saved: the file couldn't be read, so there's nothing loaded to save.",
    );
    expect(saveBlockedReason(tab)).toBeNull();
  });

  it.each([
    [0, 2, "BCAD"],
    [3, 1, "ADBC"],
    [1, 1, "ABCD"],
  ])("moving %d onto %d gives %s", (from, to, order) => {
    expect(moveItem([..."ABCD"], from, to).join("")).toBe(order);
  });
});

describe("index stops", () => {
  const reason = "/x/log.txt was truncated by another program while it was open; open it again";
  const tab = { path: "/x/./log.txt", lineCount: null, indexingPercent: null };

  it("an index that ended without a count is kept for every spelling of its file until the file indexes again", () => {
    const none: IndexStops = new Map();
    const stopped = afterIndexEvent(none, "/x/log.txt", reason);
    expect(indexStopOf(stopped, tab)).toBe(reason);
    expect(indexStopOf(stopped, { ...tab, path: "/x/other.txt" })).toBeNull();
    expect(indexStopOf(stopped, { ...tab, path: null })).toBeNull();
    // While an indexer runs, or once a count is known, there is nothing to show.
    expect(indexStopOf(stopped, { ...tab, indexingPercent: 3 })).toBeNull();
    expect(indexStopOf(stopped, { ...tab, lineCount: 10 })).toBeNull();
    // Any later event of the file ends the stop; events of other files leave it.
    expect(afterIndexEvent(stopped, "/x/other.txt", null)).toBe(stopped);
    expect(indexStopOf(afterIndexEvent(stopped, "/x/log.txt", null), tab)).toBeNull();
    // Nothing changed, nothing new to draw.
    expect(afterIndexEvent(none, "/x/log.txt", null)).toBe(none);
    expect(afterIndexEvent(stopped, "/x/log.txt", reason)).toBe(stopped);
  });
});
