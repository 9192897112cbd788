// The bar above a Markdown document: the formatting buttons, then the layout, preview and find toggles.
import {
  Bold,
  BookOpen,
  Code,
  Heading1,
  Heading2,
  Heading3,
  Image as ImageIcon,
  Italic,
  Link,
  List,
  ListChecks,
  ListOrdered,
  Minus,
  Pencil,
  Quote,
  Ruler,
  Search,
  Strikethrough,
  WrapText,
  type LucideIcon,
} from "lucide-react";

export interface ToolbarButton {
  action: string;
  label: string;
  Icon: LucideIcon;
}

export const toolbarButtons: readonly ToolbarButton[] = [
  { action: "heading1", label: "Heading 1", Icon: Heading1 },
  { action: "heading2", label: "Heading 2", Icon: Heading2 },
  { action: "heading3", label: "Heading 3", Icon: Heading3 },
  { action: "bold", label: "Bold", Icon: Bold },
  { action: "italic", label: "Italic", Icon: Italic },
  { action: "strikethrough", label: "Strikethrough", Icon: Strikethrough },
  { action: "list", label: "Bulleted list", Icon: List },
  { action: "ordered-list", label: "Numbered list", Icon: ListOrdered },
  { action: "task-list", label: "Task list", Icon: ListChecks },
  { action: "blockquote", label: "Blockquote", Icon: Quote },
  { action: "code", label: "Code", Icon: Code },
  { action: "link", label: "Link", Icon: Link },
  { action: "image", label: "Insert image", Icon: ImageIcon },
  { action: "horizontal-rule", label: "Horizontal rule", Icon: Minus },
];

export interface FormattingToolbarProps {
  visible: boolean;
  mode: string;
  previewMode: boolean;
  lineWrap: boolean;
  ruler: boolean;
  rulerColumn: number;
  findOpen: boolean;
  onAction: (action: string) => void;
  onToggleWordWrap: () => void;
  onToggleRuler: () => void;
  onTogglePreview: () => void;
}

const iconSize = 16;

function Toggle(props: { label: string; title: string; pressed: boolean; Icon: LucideIcon; onClick: () => void }) {
  const { Icon } = props;
  return (
    <button
      type="button"
      className="quorlix-toolbar-btn clickable"
      aria-label={props.label}
      title={props.title}
      aria-pressed={props.pressed}
      onClick={props.onClick}
    >
      <Icon size={iconSize} aria-hidden />
    </button>
  );
}

export function FormattingToolbar(props: FormattingToolbarProps) {
  if (!props.visible || props.mode !== "markdown") return null;
  const guide = `Column guide at ${props.rulerColumn}`;
  return (
    <div role="toolbar" aria-label="Formatting" className="quorlix-toolbar">
      {!props.previewMode &&
        toolbarButtons.map(({ action, label, Icon }) => (
          <button
            key={action}
            type="button"
            className="quorlix-toolbar-btn clickable"
            aria-label={label}
            title={label}
            onClick={() => props.onAction(action)}
          >
            <Icon size={iconSize} aria-hidden />
          </button>
        ))}
      <div className="quorlix-toolbar-spacer" />
      {/* The toggles wrap together, to the right, when the window is too narrow for one row. */}
      <div className="quorlix-toolbar-toggles">
        <Toggle
          label="Word wrap"
          title="Word wrap (⌥Z / Alt+Z)"
          pressed={props.lineWrap}
          Icon={WrapText}
          onClick={props.onToggleWordWrap}
        />
        <Toggle label={guide} title={`${guide} characters`} pressed={props.ruler} Icon={Ruler} onClick={props.onToggleRuler} />
        {props.previewMode ? (
          <Toggle
            label="Exit Preview, back to editing"
            title="Exit Preview (⌘⇧P / Ctrl+Shift+P)"
            pressed
            Icon={Pencil}
            onClick={props.onTogglePreview}
          />
        ) : (
          <Toggle
            label="Preview (read-only, fully rendered)"
            title="Preview: read-only, fully rendered (⌘⇧P / Ctrl+Shift+P)"
            pressed={false}
            Icon={BookOpen}
            onClick={props.onTogglePreview}
          />
        )}
        <Toggle
          label="Find and replace"
          title="Find and replace"
          pressed={props.findOpen}
          Icon={Search}
          onClick={() => props.onAction("find")}
        />
      </div>
    </div>
  );
}
