// Shows the images of the visible part of a Markdown document in place of their source, in
// preview too and whatever the selection.
import { RangeSetBuilder } from "@codemirror/state";
import { Decoration, type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { imagesInRange } from "./match";
import { type DocumentPathGetter, resolveImageSource } from "./source";
import { ImageWidget } from "./widget";

export function buildImageDecorations(
  view: EditorView,
  documentPath: DocumentPathGetter,
  toAssetUrl?: (path: string) => string,
): DecorationSet {
  const matches = view.visibleRanges.flatMap(({ from, to }) => imagesInRange(view.state.doc, from, to));
  matches.sort((a, b) => a.from - b.from);
  const builder = new RangeSetBuilder<Decoration>();
  for (const m of matches) {
    const widget = new ImageWidget(m.src, resolveImageSource(m.src, documentPath, toAssetUrl), m.alt, m.width, m.from, m.to);
    builder.add(m.from, m.to, Decoration.replace({ widget }));
  }
  return builder.finish();
}

export function imagePlugin(documentPath: DocumentPathGetter, toAssetUrl?: (path: string) => string) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = buildImageDecorations(view, documentPath, toAssetUrl);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.viewportChanged)
          this.decorations = buildImageDecorations(update.view, documentPath, toAssetUrl);
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}
