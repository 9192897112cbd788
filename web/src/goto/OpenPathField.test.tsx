import { afterEach, describe, expect, it, vi } from "vitest";
import { bridge, flush, installBridge } from "../testing/fakeBridge";
import { act, render, type Rendered } from "../testing/render";
import { OpenPathField, commonPrefix } from "./OpenPathField";

let rendered: Rendered | null = null;
installBridge();
afterEach(() => {
  rendered?.unmount();
  rendered = null;
});

const home = [
  { name: "Documents", text: "~/Documents/", isDir: true },
  { name: "Downloads", text: "~/Downloads/", isDir: true },
];

async function mount() {
  const onSubmit = vi.fn();
  const onClose = vi.fn();
  rendered = render(<OpenPathField openRequest={1} onSubmit={onSubmit} onClose={onClose} />);
  await act(() => flush());
  const input = rendered.container.querySelector(".quorlix-openpath-input") as HTMLInputElement;
  const key = (k: string) =>
    act(async () => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
      await flush();
    });
  const type = (value: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await flush();
    });
  const items = () => [...rendered!.container.querySelectorAll(".quorlix-openpath-item")].map((e) => e.textContent);
  return { input, key, type, items, onSubmit, onClose };
}

describe("OpenPathField", () => {
  it("completes, descends into folders and resolves a typed path", async () => {
    bridge.on("complete_path", ({ input }) => {
      if (input === "~/do") return home;
      if (input === "~/Documents/") return [{ name: "notes.md", text: "~/Documents/notes.md", isDir: false }];
      return [];
    });
    bridge.on("resolve_open_path", ({ input }) => (input === "~/Documents/notes.md" ? "/home/u/Documents/notes.md" : Promise.reject(`File not found: ${input}`)));
    const { input, key, type, items, onSubmit } = await mount();
    await type("~/do");
    expect(items()).toEqual(["Documents/", "Downloads/"]);
    // The common prefix "~/Do" is not longer than the typed text: the first entry is taken.
    await key("Tab");
    expect(input.value).toBe("~/Documents/");
    await key("ArrowDown");
    await key("Enter");
    expect(onSubmit).toHaveBeenCalledWith("/home/u/Documents/notes.md");
    await type("~/nope.md");
    await key("Enter");
    expect(rendered!.container.querySelector(".quorlix-openpath-error")!.textContent).toBe("File not found: ~/nope.md");
  });

  it("Enter on a highlighted folder shows its contents instead of opening", async () => {
    bridge.on("complete_path", ({ input }) => (input === "" ? home : []));
    const { input, key, onSubmit } = await mount();
    await key("ArrowUp");
    await key("Enter");
    expect(input.value).toBe("~/Downloads/");
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it("common prefixes", () => {
    expect(commonPrefix(["~/Documents/", "~/Downloads/"])).toBe("~/Do");
    expect(commonPrefix(["abc", "abd", "ab"])).toBe("ab");
    expect(commonPrefix([])).toBe("");
  });
});
