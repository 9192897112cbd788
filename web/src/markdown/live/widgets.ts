// The widgets that stand in for Markdown markup: a task's box and a horizontal rule.
import { WidgetType, type EditorView } from "@codemirror/view";

// The widget a drawn box stands for now: a box is kept when only the marker's position moved,
// so its handlers look the marker up here instead of holding on to the widget that drew it.
const drawnBy = new WeakMap<HTMLElement, TaskCheckboxWidget>();

export class TaskCheckboxWidget extends WidgetType {
  constructor(
    readonly checked: boolean,
    readonly markerFrom: number,
    readonly markerTo: number,
  ) {
    super();
  }

  override eq(other: TaskCheckboxWidget): boolean {
    return other.checked === this.checked && other.markerFrom === this.markerFrom && other.markerTo === this.markerTo;
  }

  toDOM(view: EditorView): HTMLElement {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.className = "cm-md-task-checkbox";
    box.checked = this.checked;
    box.setAttribute("aria-label", this.checked ? "Mark task as not done" : "Mark task as done");
    // A read-only state (preview, a loading document) is a new state with a new drawing, so the
    // flag read here stays true for the box's lifetime; the handlers check again all the same.
    box.disabled = view.state.readOnly;
    box.addEventListener("mousedown", (event) => {
      // The editor keeps its selection and focus: it leaves events whose default is prevented alone.
      if (!view.state.readOnly) event.preventDefault();
    });
    box.addEventListener("click", (event) => {
      event.preventDefault();
      const widget = drawnBy.get(box);
      if (view.state.readOnly || !widget) return;
      view.dispatch({
        changes: { from: widget.markerFrom, to: widget.markerTo, insert: widget.checked ? "[ ]" : "[x]" },
        userEvent: "input.toggle",
      });
    });
    drawnBy.set(box, this);
    return box;
  }

  override updateDOM(dom: HTMLElement, view: EditorView): boolean {
    const previous = drawnBy.get(dom);
    if (!previous || previous.checked !== this.checked) return false;
    drawnBy.set(dom, this);
    (dom as HTMLInputElement).disabled = view.state.readOnly;
    return true;
  }

  override ignoreEvent(): boolean {
    return false;
  }
}

export class HorizontalRuleWidget extends WidgetType {
  override eq(): boolean {
    return true;
  }

  toDOM(): HTMLElement {
    const rule = document.createElement("hr");
    rule.className = "cm-md-hr";
    return rule;
  }

  override ignoreEvent(): boolean {
    return false;
  }
}
