// The table of every action that can have a keyboard shortcut. Its ids are the native menu's
// item ids and the `menu-action` event's values; its order is the priority of key matching.

export type ActionCategory = "File" | "Find" | "View" | "Tabs" | "Markdown";

export interface ShortcutAction {
  id: string;
  label: string;
  category: ActionCategory;
  defaults: string[];
  mac?: string[];
  other?: string[];
}

const tabRows: ShortcutAction[] = Array.from({ length: 8 }, (_, i) => ({
  id: `tab-${i + 1}`,
  label: `Go to Tab ${i + 1}`,
  category: "Tabs" as const,
  defaults: [`Mod+Digit${i + 1}`],
}));

export const shortcutActions: readonly ShortcutAction[] = [
  { id: "new-tab", label: "New Tab", category: "File", defaults: ["Mod+KeyT"] },
  { id: "new-window", label: "New Window", category: "File", defaults: ["Mod+KeyN"] },
  { id: "open-file", label: "Open…", category: "File", defaults: ["Mod+KeyO"] },
  { id: "open-path", label: "Open Path…", category: "File", defaults: [], mac: ["Alt+Meta+KeyO"], other: ["Ctrl+Alt+KeyO"] },
  { id: "save", label: "Save", category: "File", defaults: ["Mod+KeyS"] },
  { id: "save-as", label: "Save As…", category: "File", defaults: ["Mod+Shift+KeyS"] },
  { id: "export-pdf", label: "Export As PDF…", category: "File", defaults: [] },
  { id: "export-html", label: "Export As HTML…", category: "File", defaults: [] },
  { id: "export-png", label: "Export As PNG Image…", category: "File", defaults: [] },
  { id: "close-tab", label: "Close Tab", category: "File", defaults: ["Mod+KeyW"], other: ["Ctrl+KeyW", "Ctrl+F4"] },
  { id: "reopen-last-tab", label: "Reopen Closed Tab", category: "File", defaults: ["Mod+Shift+KeyT"] },
  { id: "settings", label: "Settings…", category: "File", defaults: ["Mod+Comma"] },
  { id: "keyboard-shortcuts", label: "Keyboard Shortcuts…", category: "File", defaults: [] },
  { id: "check-for-updates", label: "Check for Updates…", category: "File", defaults: [] },
  { id: "find", label: "Find…", category: "Find", defaults: ["Mod+KeyF"] },
  { id: "find-replace", label: "Find and Replace…", category: "Find", defaults: [], mac: ["Meta+Alt+KeyF"], other: ["Ctrl+KeyH"] },
  { id: "find-next", label: "Find Next", category: "Find", defaults: [], mac: ["Meta+KeyG"], other: ["F3"] },
  { id: "find-previous", label: "Find Previous", category: "Find", defaults: [], mac: ["Shift+Meta+KeyG"], other: ["Shift+F3"] },
  { id: "goto-line", label: "Go to Line…", category: "Find", defaults: [], mac: ["Ctrl+KeyG", "Meta+KeyL"], other: ["Ctrl+KeyG"] },
  { id: "toggle-mode", label: "Toggle Plaintext/Markdown Mode", category: "View", defaults: ["Mod+Shift+KeyM"] },
  { id: "toggle-preview", label: "Toggle Preview (Read-Only)", category: "View", defaults: ["Mod+Shift+KeyP"] },
  { id: "toggle-word-wrap", label: "Word Wrap", category: "View", defaults: ["Alt+KeyZ"] },
  { id: "toggle-ruler", label: "Column Guide", category: "View", defaults: [] },
  { id: "zoom-in", label: "Zoom In", category: "View", defaults: ["Mod+Equal", "Mod+Shift+Equal"] },
  { id: "zoom-out", label: "Zoom Out", category: "View", defaults: ["Mod+Minus"] },
  { id: "zoom-reset", label: "Actual Size", category: "View", defaults: ["Mod+Digit0"] },
  {
    id: "next-tab",
    label: "Next Tab",
    category: "Tabs",
    defaults: [],
    mac: ["Ctrl+Tab", "Shift+Meta+BracketRight"],
    other: ["Ctrl+Tab", "Ctrl+PageDown"],
  },
  {
    id: "previous-tab",
    label: "Previous Tab",
    category: "Tabs",
    defaults: [],
    mac: ["Ctrl+Shift+Tab", "Shift+Meta+BracketLeft"],
    other: ["Ctrl+Shift+Tab", "Ctrl+PageUp"],
  },
  ...tabRows,
  { id: "last-tab", label: "Go to Last Tab", category: "Tabs", defaults: ["Mod+Digit9"] },
  { id: "bold", label: "Bold", category: "Markdown", defaults: ["Mod+KeyB"] },
  { id: "italic", label: "Italic", category: "Markdown", defaults: ["Mod+KeyI"] },
  { id: "strikethrough", label: "Strikethrough", category: "Markdown", defaults: ["Mod+Shift+KeyX"] },
  { id: "code", label: "Inline Code", category: "Markdown", defaults: ["Mod+KeyE"] },
  { id: "link", label: "Link", category: "Markdown", defaults: ["Mod+KeyK"] },
  { id: "image", label: "Insert Image", category: "Markdown", defaults: [] },
  { id: "heading1", label: "Heading 1", category: "Markdown", defaults: ["Mod+Alt+Digit1"] },
  { id: "heading2", label: "Heading 2", category: "Markdown", defaults: ["Mod+Alt+Digit2"] },
  { id: "heading3", label: "Heading 3", category: "Markdown", defaults: ["Mod+Alt+Digit3"] },
  { id: "list", label: "Bulleted List", category: "Markdown", defaults: ["Mod+Shift+Digit8"] },
  { id: "ordered-list", label: "Numbered List", category: "Markdown", defaults: ["Mod+Shift+Digit7"] },
  { id: "task-list", label: "Task List", category: "Markdown", defaults: ["Mod+Shift+Digit9"] },
  { id: "blockquote", label: "Blockquote", category: "Markdown", defaults: ["Mod+Shift+Period"] },
  { id: "horizontal-rule", label: "Horizontal Rule", category: "Markdown", defaults: [] },
];

export const actionIds: readonly string[] = shortcutActions.map((a) => a.id);

export function actionById(id: string): ShortcutAction | undefined {
  return shortcutActions.find((a) => a.id === id);
}

/** The Markdown formatting actions: they act only in an editable Markdown document. */
export const formattingActionIds: ReadonlySet<string> = new Set([
  "bold",
  "italic",
  "strikethrough",
  "list",
  "ordered-list",
  "task-list",
  "blockquote",
  "link",
  "image",
  "code",
  "heading1",
  "heading2",
  "heading3",
  "horizontal-rule",
]);

export function isFormattingAction(id: string): boolean {
  return formattingActionIds.has(id);
}
