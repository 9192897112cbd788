import { afterEach, describe, expect, it, vi } from "vitest";
import { FocusHome, NotificationCenter, askAboutDirtyTabs, type UnsavedAnswer } from "./index";
import { ChoiceDialog, ToastStack, UnsavedChangesDialog, useNotifications } from "./Notifications";
import { act, render, type Rendered } from "../testing/render";

let rendered: Rendered | null = null;
afterEach(() => {
  rendered?.unmount();
  rendered = null;
  vi.useRealTimers();
});

function Surface({ center }: { center: NotificationCenter }) {
  const { toasts, choices, unsaved } = useNotifications(center);
  return (
    <>
      <ToastStack toasts={toasts} onDismiss={center.dismissToast} />
      <ChoiceDialog queue={choices} onAnswer={center.answerChoice} />
      <UnsavedChangesDialog question={unsaved} onAnswer={center.answerUnsaved} />
    </>
  );
}

function mount() {
  const center = new NotificationCenter();
  rendered = render(<Surface center={center} />);
  const q = (sel: string) => rendered!.container.querySelector(sel) as HTMLElement | null;
  const qa = (sel: string) => [...rendered!.container.querySelectorAll(sel)] as HTMLElement[];
  const button = (label: string) => qa("button").find((b) => b.textContent === label)!;
  return { center, q, qa, button };
}

describe("toasts", () => {
  it("five in a row leave the last four, pushing out even an error", () => {
    const { center, qa } = mount();
    act(() => {
      center.showToast("error", "first");
      for (const m of ["2", "3", "4", "5"]) center.showToast("info", m);
    });
    expect(qa(".quorlix-toast-message").map((e) => e.textContent)).toEqual(["2", "3", "4", "5"]);
    expect(center.getSnapshot().toasts.map((t) => t.id)).toEqual([2, 3, 4, 5]);
  });

  it("info toasts leave after 4 s; errors stay until dismissed", () => {
    vi.useFakeTimers();
    const { center, qa, q } = mount();
    act(() => {
      center.showToast("error", "broken");
      center.showToast("info", "saved");
    });
    expect(q(".quorlix-toast-error")?.getAttribute("role")).toBe("alert");
    expect(q(".quorlix-toast-info")?.getAttribute("role")).toBe("status");
    act(() => vi.advanceTimersByTime(3999));
    expect(qa(".quorlix-toast")).toHaveLength(2);
    act(() => vi.advanceTimersByTime(1));
    expect(qa(".quorlix-toast")).toHaveLength(1);
    act(() => vi.advanceTimersByTime(60_000));
    expect(qa(".quorlix-toast")).toHaveLength(1);
    const close = q(".quorlix-toast-close")!;
    expect(close.getAttribute("aria-label")).toBe("Dismiss notification");
    act(() => close.click());
    expect(q(".quorlix-toasts")).toBeNull();
  });

  it("messages are text, never markup", () => {
    const { center, q } = mount();
    act(() => void center.showToast("error", "Couldn't open <img src=x onerror=alert(1)>.md"));
    expect(q(".quorlix-toast-message")!.textContent).toBe("Couldn't open <img src=x onerror=alert(1)>.md");
    expect(q("img")).toBeNull();
  });
});

describe("choice queue", () => {
  it("shows one request at a time and answers each caller", async () => {
    const { center, q, button } = mount();
    let first!: Promise<string>;
    let second!: Promise<string>;
    act(() => {
      first = center.askChoice("One", "body\nline", [{ id: "a", label: "A", primary: true }]);
      second = center.askChoice("Two", "", [{ id: "b", label: "B", destructive: true }], "Close");
    });
    expect(q("#quorlix-choice-title")!.textContent).toBe("One");
    expect(document.activeElement?.textContent).toBe("Cancel");
    expect(button("A").className).toContain("quorlix-modal-btn-primary");
    act(() => button("A").click());
    expect(q("#quorlix-choice-title")!.textContent).toBe("Two");
    expect(document.activeElement?.textContent).toBe("Close");
    expect(button("B").className).toContain("quorlix-modal-btn-destructive");
    act(() => q(".quorlix-modal")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await expect(first).resolves.toBe("a");
    await expect(second).resolves.toBe("cancel");
    expect(q(".quorlix-modal")).toBeNull();
  });

  it("a press on the overlay cancels; a press inside the box does not", async () => {
    const { center, q } = mount();
    let answer!: Promise<string>;
    act(() => void (answer = center.askChoice("T", "B", [])));
    act(() => q(".quorlix-modal-body")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(q(".quorlix-modal")).not.toBeNull();
    act(() => q(".quorlix-modal-overlay")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    await expect(answer).resolves.toBe("cancel");
  });
});

describe("unsaved-changes question", () => {
  it("offers Cancel, Don’t Save, Save and ignores Escape", async () => {
    const { center, q, qa, button } = mount();
    let answer!: Promise<UnsavedAnswer>;
    act(() => void (answer = center.askUnsavedChanges("notes.md")));
    expect(q("#quorlix-unsaved-title")!.textContent).toBe("Save changes to “notes.md”?");
    expect(q(".quorlix-modal-body")!.textContent).toBe("Your changes will be lost if you don’t save them.");
    expect(qa(".quorlix-modal-actions button").map((b) => b.textContent)).toEqual(["Cancel", "Don’t Save", "Save"]);
    expect(document.activeElement?.textContent).toBe("Cancel");
    act(() => q(".quorlix-modal")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(q(".quorlix-modal")).not.toBeNull();
    act(() => button("Don’t Save").click());
    await expect(answer).resolves.toBe("discard");
    expect(q(".quorlix-modal")).toBeNull();
  });

  it("a second question settles the displaced one with cancel", async () => {
    const { center, button } = mount();
    let first!: Promise<UnsavedAnswer>;
    let second!: Promise<UnsavedAnswer>;
    act(() => void (first = center.askUnsavedChanges("a")));
    act(() => void (second = center.askUnsavedChanges("b")));
    await expect(first).resolves.toBe("cancel");
    act(() => button("Save").click());
    await expect(second).resolves.toBe("save");
  });
});

describe("askAboutDirtyTabs", () => {
  const tabs = [
    { id: "1", title: "one", dirty: true },
    { id: "2", title: "clean", dirty: false },
    { id: "3", title: "three", dirty: true },
    { id: "4", title: "four", dirty: true },
  ];
  const cases: [string, UnsavedAnswer[], boolean[], string[], string, string[], string[]][] = [
    ["save then cancel", ["save", "cancel"], [true], [], "cancel", ["one", "three"], ["1"]],
    ["all discarded", ["discard", "discard", "discard"], [], [], "proceed", ["one", "three", "four"], ["1", "3", "4"]],
    ["a failed save cancels", ["save"], [false], [], "cancel", ["one"], []],
    ["edits made while saving cancel", ["save"], [true], ["1"], "cancel", ["one"], []],
  ];
  it.each(cases)("%s", async (_n, answers, saves, stillDirty, result, asked, resolved) => {
    const seenAsked: string[] = [];
    const seenResolved: string[] = [];
    const before: string[] = [];
    const outcome = await askAboutDirtyTabs(
      tabs,
      async (title) => {
        seenAsked.push(title);
        return answers.shift()!;
      },
      async () => saves.shift()!,
      (id) => stillDirty.includes(id),
      { onBeforeAsk: (t) => before.push(t.id), onResolved: (t) => seenResolved.push(t.id) },
    );
    expect(outcome).toBe(result);
    expect(seenAsked).toEqual(asked);
    expect(seenResolved).toEqual(resolved);
    expect(before.length).toBe(asked.length);
  });

  it("no dirty tabs proceeds without asking", async () => {
    const ask = vi.fn();
    await expect(askAboutDirtyTabs([{ id: "1", title: "a", dirty: false }], ask, vi.fn(), () => false)).resolves.toBe(
      "proceed",
    );
    expect(ask).not.toHaveBeenCalled();
  });
});

describe("where the keyboard goes when a question or notice goes away", () => {
  /** The page around the dialogs: a document's text (the home), a find field and a tab's close button. */
  function mountPage() {
    const center = new NotificationCenter();
    const home = vi.fn(() => (rendered!.container.querySelector(".doc") as HTMLElement).focus());
    const page = (field: boolean) => (
      <>
        <div className="doc" contentEditable suppressContentEditableWarning />
        {field && <input className="field" />}
        <button className="tab-close">×</button>
        <FocusHome.Provider value={home}>
          <Surface center={center} />
        </FocusHome.Provider>
      </>
    );
    rendered = render(page(true));
    const el = (sel: string) => rendered!.container.querySelector(sel) as HTMLElement;
    const button = (label: string) => [...rendered!.container.querySelectorAll("button")].find((b) => b.textContent === label)!;
    const dropField = () => rendered!.rerender(page(false));
    return { center, el, button, home, dropField };
  }

  it.each([
    ["Cancel", ".field", ".field"],
    ["Don’t Save", ".field", ".field"],
    ["Save", ".doc", ".doc"],
    // A button keeps no typing: the keyboard goes to the document's text.
    ["Cancel", ".tab-close", ".doc"],
    ["Save", ".tab-close", ".doc"],
  ])("the unsaved question answered %s with the keyboard first on %s gives it to %s", async (label, before, after) => {
    const { center, el, button } = mountPage();
    el(before).focus();
    let answer!: Promise<UnsavedAnswer>;
    act(() => void (answer = center.askUnsavedChanges("notes.md")));
    expect(document.activeElement?.textContent).toBe("Cancel");
    act(() => button(label).click());
    await answer;
    expect(document.activeElement).toBe(el(after));
  });

  it("a field gone while the question showed leaves the keyboard to the document's text", async () => {
    const { center, el, button, home, dropField } = mountPage();
    el(".field").focus();
    let answer!: Promise<UnsavedAnswer>;
    act(() => void (answer = center.askUnsavedChanges("notes.md")));
    dropField();
    act(() => button("Don’t Save").click());
    await answer;
    expect(home).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(el(".doc"));
  });

  it("a choice answered by Escape, by a choice or by a press on the overlay gives the keyboard back", async () => {
    const { center, el, button } = mountPage();
    for (const answerIt of [
      () => el(".quorlix-modal").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
      () => button("Reload").click(),
      () => el(".quorlix-modal-overlay").dispatchEvent(new MouseEvent("mousedown", { bubbles: true })),
    ]) {
      el(".field").focus();
      let answer!: Promise<string>;
      act(() => void (answer = center.askChoice("Changed on disk", "Reload it?", [{ id: "reload", label: "Reload" }])));
      expect(document.activeElement?.textContent).toBe("Cancel");
      act(answerIt);
      await answer;
      expect(document.activeElement).toBe(el(".field"));
    }
  });

  it("a notice dismissed from its own button gives the keyboard to the text; one that times out moves nothing", () => {
    vi.useFakeTimers();
    const { center, el, home } = mountPage();
    act(() => void center.showToast("error", "Save failed: disk full"));
    el(".quorlix-toast-close").focus();
    act(() => el(".quorlix-toast-close").click());
    expect(document.activeElement).toBe(el(".doc"));
    el(".field").focus();
    act(() => void center.showToast("info", "Saved"));
    act(() => void vi.advanceTimersByTime(5000));
    expect(el(".quorlix-toast")).toBeNull();
    expect(document.activeElement).toBe(el(".field"));
    expect(home).toHaveBeenCalledTimes(1);
  });
});
