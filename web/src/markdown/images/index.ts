// Images in Markdown documents: shown in place, loaded from the document's folder or anywhere
// on disk through the host's asset scheme, and resizable by a handle.
export { buildImageDecorations, imagePlugin } from "./plugin";
export { imagesInLine, imagesInRange, type ImageMatch } from "./match";
export { resolveImageSource, type DocumentPathGetter } from "./source";
export { ImageWidget, clampImageWidth, imageTag, maxImageWidth, minImageWidth } from "./widget";
