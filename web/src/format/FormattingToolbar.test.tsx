import { afterEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../testing/render";
import { formattingActionIds } from "../shortcuts";
import { FormattingToolbar, toolbarButtons, type FormattingToolbarProps } from "./FormattingToolbar";

let rendered: Rendered | null = null;
afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

function props(over: Partial<FormattingToolbarProps> = {}): FormattingToolbarProps {
  return {
    visible: true,
    mode: "markdown",
    previewMode: false,
    lineWrap: true,
    ruler: false,
    rulerColumn: 80,
    findOpen: false,
    onAction: vi.fn(),
    onToggleWordWrap: vi.fn(),
    onToggleRuler: vi.fn(),
    onTogglePreview: vi.fn(),
    ...over,
  };
}

const buttons = () => [...rendered!.container.querySelectorAll("button")];
const labelled = (label: string) => buttons().find((b) => b.getAttribute("aria-label") === label)!;

describe("FormattingToolbar", () => {
  it("shows only for Markdown documents", () => {
    rendered = render(<FormattingToolbar {...props({ mode: "plaintext" })} />);
    expect(rendered.container.innerHTML).toBe("");
    rendered.rerender(<FormattingToolbar {...props({ visible: false })} />);
    expect(rendered.container.innerHTML).toBe("");
    rendered.rerender(<FormattingToolbar {...props()} />);
    const bar = rendered.container.querySelector('[role="toolbar"]')!;
    expect(bar.getAttribute("aria-label")).toBe("Formatting");
    expect(bar.className).toBe("quorlix-toolbar");
  });

  it("has the fourteen formatting buttons in order, then a spacer and the four toggles", () => {
    const p = props({ rulerColumn: 72 });
    rendered = render(<FormattingToolbar {...p} />);
    expect(toolbarButtons.map((b) => b.action).sort()).toEqual([...formattingActionIds].sort());
    expect(buttons().map((b) => [b.getAttribute("aria-label"), b.title])).toEqual([
      ["Heading 1", "Heading 1"],
      ["Heading 2", "Heading 2"],
      ["Heading 3", "Heading 3"],
      ["Bold", "Bold"],
      ["Italic", "Italic"],
      ["Strikethrough", "Strikethrough"],
      ["Bulleted list", "Bulleted list"],
      ["Numbered list", "Numbered list"],
      ["Task list", "Task list"],
      ["Blockquote", "Blockquote"],
      ["Code", "Code"],
      ["Link", "Link"],
      ["Insert image", "Insert image"],
      ["Horizontal rule", "Horizontal rule"],
      ["Word wrap", "Word wrap (⌥Z / Alt+Z)"],
      ["Column guide at 72", "Column guide at 72 characters"],
      ["Preview (read-only, fully rendered)", "Preview: read-only, fully rendered (⌘⇧P / Ctrl+Shift+P)"],
      ["Find and replace", "Find and replace"],
    ]);
    expect(buttons().every((b) => b.className === "quorlix-toolbar-btn clickable")).toBe(true);
    expect(buttons().every((b) => b.querySelector("svg")?.getAttribute("width") === "16")).toBe(true);
    expect(rendered.container.querySelector(".quorlix-toolbar > .quorlix-toolbar-spacer")?.previousElementSibling).toBe(
      labelled("Horizontal rule"),
    );
    expect(buttons().slice(0, 14).some((b) => b.hasAttribute("aria-pressed"))).toBe(false);
    expect(buttons().slice(14).map((b) => b.getAttribute("aria-pressed"))).toEqual(["true", "false", "false", "false"]);

    labelled("Bold").click();
    labelled("Horizontal rule").click();
    labelled("Find and replace").click();
    expect(vi.mocked(p.onAction).mock.calls).toEqual([["bold"], ["horizontal-rule"], ["find"]]);
    labelled("Word wrap").click();
    labelled("Column guide at 72").click();
    labelled("Preview (read-only, fully rendered)").click();
    expect([p.onToggleWordWrap, p.onToggleRuler, p.onTogglePreview].map((f) => vi.mocked(f).mock.calls.length)).toEqual([1, 1, 1]);
  });

  it("in preview keeps only the toggles, with the way back to editing pressed", () => {
    rendered = render(<FormattingToolbar {...props({ previewMode: true, lineWrap: false, ruler: true, findOpen: true })} />);
    expect(buttons().map((b) => [b.getAttribute("aria-label"), b.title, b.getAttribute("aria-pressed")])).toEqual([
      ["Word wrap", "Word wrap (⌥Z / Alt+Z)", "false"],
      ["Column guide at 80", "Column guide at 80 characters", "true"],
      ["Exit Preview, back to editing", "Exit Preview (⌘⇧P / Ctrl+Shift+P)", "true"],
      ["Find and replace", "Find and replace", "true"],
    ]);
  });
});
