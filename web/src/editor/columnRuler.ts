// The column guide: a thin line at column N, positioned in the editor's measure cycle.
import { ViewPlugin, type EditorView, type PluginValue, type ViewUpdate } from "@codemirror/view";
import type { Extension } from "@codemirror/state";

function rulerPlugin(column: number): Extension {
  return ViewPlugin.fromClass(
    class implements PluginValue {
      private readonly dom: HTMLDivElement;
      constructor(private readonly view: EditorView) {
        this.dom = document.createElement("div");
        this.dom.className = "cm-column-ruler";
        this.dom.setAttribute("aria-hidden", "true");
        view.scrollDOM.appendChild(this.dom);
        this.position();
      }
      update(update: ViewUpdate): void {
        if (update.geometryChanged || update.viewportChanged) this.position();
      }
      private position(): void {
        this.view.requestMeasure({
          key: this,
          read: (view) => {
            const content = view.contentDOM;
            const firstLine = content.querySelector(".cm-line") as HTMLElement | null;
            const padding = (el: HTMLElement | null) => (el ? parseFloat(getComputedStyle(el).paddingLeft) || 0 : 0);
            const left = content.offsetLeft + padding(content) + padding(firstLine) + column * view.defaultCharacterWidth;
            const height = Math.max(view.contentHeight, view.scrollDOM.clientHeight);
            return { left, height };
          },
          write: ({ left, height }) => {
            this.dom.style.left = `${left}px`;
            this.dom.style.height = `${height}px`;
          },
        });
      }
      destroy(): void {
        this.dom.remove();
      }
    },
  );
}

/**
 * Guide plugins by column. One instance per editor pane; an unchanged column gives the
 * identical extension, so its compartment is never reconfigured for nothing.
 */
export class ColumnRulers {
  private readonly byColumn = new Map<number, Extension>();
  get(column: number): Extension {
    let plugin = this.byColumn.get(column);
    if (!plugin) {
      plugin = rulerPlugin(column);
      this.byColumn.set(column, plugin);
    }
    return plugin;
  }
}
