import { afterEach, describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { TableWidget } from "./widget";
import { columnWordWidths, longWordLength } from "./widths";

const url = (n: number) => `https://example.com/projects/quorlix/releases/download/v1.${n}.0/quorlix-linux-x86_64.tar.gz`;

describe("automatic widths: the least width of each column", () => {
  it.each<[string, string[], string[][], number[]]>([
    [
      "a short column beside long addresses keeps its longest word",
      ["Release", "Package", "Signature", "Notes"],
      [
        [url(1), url(2), url(3), "ok"],
        [url(4), url(5), url(6), "see issue tracker"],
      ],
      [7, 7, 9, 7],
    ],
    ["a word of the limit's length is ordinary; one more is long", ["a".repeat(longWordLength), "b".repeat(longWordLength + 1)], [], [longWordLength, 0]],
    ["long text beside ordinary words in one cell", ["x"], [[`see ${url(1)} or the mirror`]], [6]],
    ["characters, not UTF-16 units", ["𝒜𝒷𝒸", "日本語の表"], [], [3, 5]],
    ["no-break spaces hold a word together", ["10\u00a0000\u202fkm"], [], [9]],
    ["tabs and runs of spaces part words", ["one\ttwo   three"], [], [5]],
    ["empty cells, short rows and cells past the header", ["a", "bb", "ccc"], [["", "dddd"], ["e", "", "", "overflowing"]], [1, 4, 3]],
  ])("%s", (_name, header, rows, expected) => {
    expect(columnWordWidths(header, rows)).toEqual(expected);
  });
});

describe("the drawn table", () => {
  let view: EditorView | null = null;
  afterEach(() => {
    view?.destroy();
    view = null;
  });

  const draw = (widths: number[] | null) => {
    view = new EditorView({ state: EditorState.create({ doc: "" }), parent: document.body });
    const header = ["Release", "Package", "Notes"];
    const rows = [[url(1), url(2), "see issue tracker"]];
    return new TableWidget(0, "", header, [null, null, null], rows, widths).toDOM(view).querySelector("table")!;
  };
  const words = (table: HTMLTableElement) => [...table.querySelectorAll("th")].map((th) => th.style.getPropertyValue("--cm-md-word"));

  it("gives each header cell its column's longest ordinary word, for the styles of automatic widths", () => {
    const table = draw(null);
    expect(words(table)).toEqual(["7ch", "7ch", "7ch"]);
    expect(table.classList.contains("cm-md-table-sized")).toBe(false);
  });

  it("stands in a box of its own, whose scroll bar is the widget's: a press there leaves the cursor where it is", () => {
    const table = draw(null);
    const box = table.parentElement!;
    expect(box.className).toBe("cm-md-table-box");
    const widget = new TableWidget(0, "", ["a"], [null], [], null);
    const press = (target: Element) => {
      const event = new MouseEvent("mousedown", { bubbles: true });
      Object.defineProperty(event, "target", { value: target });
      return widget.ignoreEvent(event);
    };
    expect([press(box), press(table.querySelector("td")!), press(table.querySelector(".cm-md-col-resize")!)]).toEqual([true, false, true]);
  });

  it("a table at the user's widths is drawn at them, the word floor out of play", () => {
    const table = draw([40, 300, 32]);
    expect(table.classList.contains("cm-md-table-sized")).toBe(true);
    expect([...table.querySelectorAll("col")].map((c) => c.style.width)).toEqual(["40px", "300px", "32px"]);
    expect(table.style.width).toBe("372px");
  });
});
