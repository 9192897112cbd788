// Where an image of a Markdown document loads from: URLs as written, local paths through the
// host's asset scheme (which serves image files only).
import { convertFileSrc } from "../../native";

/** Gives the document's path at the time of the call; nothing for an untitled document. */
export type DocumentPathGetter = () => string | null | undefined;

// Sources that are URLs already, the page's own scheme among them.
const urlSchemes = /^(?:https?:|data:|asset:|file:|quorlix:)/i;
// "/x", "C:\x" or "C:/x", and "\\server\share".
const absolutePath = /^(?:\/|[A-Za-z]:[\\/]|\\\\[^\\])/;

export function resolveImageSource(
  source: string,
  documentPath: DocumentPathGetter,
  toAssetUrl: (path: string) => string = convertFileSrc,
): string {
  if (urlSchemes.test(source)) return source;
  let path = source;
  if (!absolutePath.test(source)) {
    const docPath = documentPath();
    if (!docPath) return source;
    const cut = Math.max(docPath.lastIndexOf("/"), docPath.lastIndexOf("\\"));
    path = docPath.slice(0, cut + 1) + source;
  }
  try {
    return toAssetUrl(path);
  } catch {
    return source;
  }
}
