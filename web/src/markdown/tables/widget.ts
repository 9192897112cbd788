// The table widget: the table drawn as HTML (cell texts as plain text, never as markup), with a
// drag handle at the right edge of every header cell for the column's width. The table stands in
// a box of its own, which scrolls sideways when the table is wider than the editor: the wrapped
// text around it keeps the editor's width.
import { EditorView, WidgetType } from "@codemirror/view";
import type { ColumnAlign } from "./read";
import { columnWordWidths, minColumnWidth, setTableWidths } from "./widths";

export const resizeHandleTitle = "Drag to resize the column; double-click to reset the table";

// A guess at a table's drawn height per row, so that scrolling past unmeasured tables stays close.
const estimatedRowHeight = 28;

export class TableWidget extends WidgetType {
  constructor(
    /** Where the table's source starts, and its text: together they say what is drawn. */
    readonly from: number,
    readonly source: string,
    readonly header: readonly string[],
    readonly align: readonly ColumnAlign[],
    readonly rows: readonly (readonly string[])[],
    readonly widths: readonly number[] | null,
  ) {
    super();
  }

  /** Header, alignments and rows are read from the source, so the source stands for them: one
   *  string comparison instead of serialising every cell of both tables. */
  override eq(other: TableWidget): boolean {
    return other.from === this.from && other.source === this.source && sameWidths(other.widths, this.widths);
  }

  override get estimatedHeight(): number {
    return (this.rows.length + 1) * estimatedRowHeight;
  }

  toDOM(view: EditorView): HTMLElement {
    const doc = view.dom.ownerDocument;
    const box = doc.createElement("div");
    box.className = "cm-md-table-box";
    const table = box.appendChild(doc.createElement("table"));
    table.className = "cm-md-table";
    const colgroup = table.appendChild(doc.createElement("colgroup"));
    for (let i = 0; i < this.header.length; i++) colgroup.appendChild(doc.createElement("col"));

    const cell = (tag: "th" | "td", text: string, column: number): HTMLElement => {
      const el = doc.createElement(tag);
      el.textContent = text;
      const align = this.align[column];
      if (align) el.style.textAlign = align;
      return el;
    };

    const headRow = table.appendChild(doc.createElement("thead")).appendChild(doc.createElement("tr"));
    const words = columnWordWidths(this.header, this.rows);
    this.header.forEach((text, column) => {
      const th = headRow.appendChild(cell("th", text, column));
      // The styles hold the column at least this wide while its widths are automatic.
      if (words[column] > 0) th.style.setProperty("--cm-md-word", `${words[column]}ch`);
      th.appendChild(this.handle(view, table, column));
    });
    const body = table.appendChild(doc.createElement("tbody"));
    for (const row of this.rows) {
      const tr = body.appendChild(doc.createElement("tr"));
      row.forEach((text, column) => tr.appendChild(cell("td", text, column)));
    }
    if (this.widths) applyWidths(table, this.widths);
    return box;
  }

  /**
   * The handles and the box's own scroll bar are the widget's; a click elsewhere puts the cursor
   * into the table. (A press on the scroll bar targets the box itself.)
   */
  override ignoreEvent(event: Event): boolean {
    const target = event.target as Element | null;
    return !!target?.closest?.(".cm-md-col-resize") || !!target?.classList?.contains("cm-md-table-box");
  }

  private handle(view: EditorView, table: HTMLTableElement, column: number): HTMLElement {
    const handle = table.ownerDocument.createElement("span");
    handle.className = "cm-md-col-resize";
    handle.setAttribute("aria-hidden", "true");
    handle.title = resizeHandleTitle;
    handle.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      event.stopPropagation();
      startColumnDrag(view, table, column, event);
    });
    handle.addEventListener("dblclick", (event) => {
      event.preventDefault();
      event.stopPropagation();
      commitWidths(view, table, null);
    });
    return handle;
  }
}

function sameWidths(a: readonly number[] | null, b: readonly number[] | null): boolean {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  return a.every((w, i) => w === b[i]);
}

/** Draws a table at fixed widths: each column its own, the table their sum. */
export function applyWidths(table: HTMLTableElement, widths: readonly number[]): void {
  const cols = table.querySelectorAll(":scope > colgroup > col");
  cols.forEach((col, i) => {
    if (i < widths.length) (col as HTMLElement).style.width = `${widths[i]}px`;
  });
  table.style.tableLayout = "fixed";
  table.style.width = `${widths.reduce((sum, w) => sum + w, 0)}px`;
  table.classList.add("cm-md-table-sized");
}

/** Widens or narrows one column while the mouse moves; the table's total follows. */
function startColumnDrag(view: EditorView, table: HTMLTableElement, column: number, down: MouseEvent): void {
  down.preventDefault();
  const measured = [...table.querySelectorAll(":scope > thead > tr > th")].map((th) =>
    Math.max(minColumnWidth, th.getBoundingClientRect().width),
  );
  const startX = down.clientX;
  let widths = measured;
  const body = table.ownerDocument.body;
  const win = table.ownerDocument.defaultView ?? window;
  applyWidths(table, widths);
  body.classList.add("quorlix-col-resizing");

  const move = (event: MouseEvent) => {
    widths = measured.slice();
    widths[column] = Math.max(minColumnWidth, Math.round(measured[column] + event.clientX - startX));
    applyWidths(table, widths);
  };
  const up = () => {
    win.removeEventListener("mousemove", move);
    win.removeEventListener("mouseup", up);
    body.classList.remove("quorlix-col-resizing");
    commitWidths(view, table, widths);
  };
  win.addEventListener("mousemove", move);
  win.addEventListener("mouseup", up);
}

/** Stores the table's widths in the editor state, or drops them (null). */
export function commitWidths(view: EditorView, table: HTMLElement, widths: readonly number[] | null): void {
  if (!table.isConnected) return;
  let from: number;
  try {
    from = view.posAtDOM(table);
  } catch {
    return;
  }
  view.dispatch({ effects: setTableWidths.of({ from, widths: widths ? widths.map((w) => Math.round(w)) : null }) });
}
