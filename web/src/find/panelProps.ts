// What the App gives the find panel for the active document.
import type { EditorView } from "@codemirror/view";
import type { FindQuery } from "../search";
import type { DocumentBaseline } from "../native";

export interface NavRequest {
  direction: "next" | "previous";
  seq: number;
}

export interface EditState {
  seq: number;
  dirty: boolean;
}

export interface FindReplacePanelProps {
  visible: boolean;
  openRequest: number;
  navRequest: NavRequest | null;
  view: EditorView | null;
  filePath: string | null;
  /** The version of the file the document holds; a search of another version fails as changed. */
  baseline?: DocumentBaseline | null;
  /** How many times the tab read its file again: results and their status belong to one reading. */
  reads?: number;
  /** The length of the loaded text, in UTF-16 units. */
  fileSizeBytes: number;
  degraded: boolean;
  editBlockedReason: string | null;
  locateFileLine: ((fileLine: number) => Promise<number | null>) | null;
  /** The file line (0-based) of which only a first part is loaded, being too long to load whole; else null. */
  partialLine?: number | null;
  content: string;
  docId: string;
  getEditState?: (docId: string) => EditState | null;
  onReplaceContent(text: string, sent: { docId: string; text: string }): boolean;
  /** The file on disk is no longer the version the document holds; answers nothing. */
  onFileChanged?: () => void;
  /** Reads the document again as the file is on disk (asking first where it has unsaved edits). */
  onReload?: () => void;
  onClose(): void;
  /** The window's query and options, which this panel shows and the editor's panel too. */
  query: FindQuery;
  onQueryChange(query: FindQuery): void;
}
