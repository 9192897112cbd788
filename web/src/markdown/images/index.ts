// Images in Markdown documents: shown in place, loaded from the document's folder or anywhere
// on disk through the host's asset scheme, and resizable by a handle.
import type { Extension } from "@codemirror/state";
import { imagePlugin } from "./plugin";
import type { DocumentPathGetter } from "./source";

/** The image extensions of a Markdown editor state. */
export function markdownImageExtensions(documentPath: DocumentPathGetter, toAssetUrl?: (path: string) => string): Extension {
  return imagePlugin(documentPath, toAssetUrl);
}

export { buildImageDecorations, imagePlugin } from "./plugin";
export { imagesInLine, imagesInRange, type ImageMatch } from "./match";
export { resolveImageSource, type DocumentPathGetter } from "./source";
export { ImageWidget, clampImageWidth, imageTag, maxImageWidth, minImageWidth } from "./widget";
